// Import history methods of App: they pass the cloud client's calls
// through, and save a job's CSV file where the user chooses.
#include <unistd.h>

#include <filesystem>

#include "app/app.h"
#include "base/file.h"
#include "base/fs.h"
#include "base/text.h"

namespace tavrix {

Result<std::optional<std::vector<cloudapi::ImportJob>>> App::ListImports(
    const std::string& companyId, bool ongoing) {
  auto c = cloudClient();
  if (!c) return fail(c.error());
  return (*c)->ListImports(companyId, ongoing);
}

Status App::DismissImportFlag(const std::string& jobId) {
  auto c = cloudClient();
  if (!c) return fail(c.error());
  return (*c)->DismissImportFlag(jobId);
}

Result<std::string> App::DownloadImportCSV(const std::string& jobId, const std::string& kind) {
  if (kind != "missing-parties" && kind != "report")
    return fail(errorf("unknown download kind {}", quote(kind)));
  auto c = cloudClient();
  if (!c) return fail(c.error());
  // Download first, streamed to a file of our own: a failed download never
  // opens a dialog, and nothing large is held in memory.
  auto tmp = FileWriter::createTemp(utf8Of(std::filesystem::temp_directory_path()), "tavrix-csv-");
  if (!tmp) return fail(tmp.error());
  std::string tmpPath = (*tmp)->path();
  struct Remove {
    const std::string& p;
    ~Remove() { ::unlink(p.c_str()); }  // gone already once moved
  } remove{tmpPath};
  auto got = (*c)->DownloadImportCSV(jobId, kind, **tmp);
  if (!got) return fail(got.error());
  if (auto st = (*tmp)->close(); !st) return fail(st.error());

  if (shell == nullptr) return fail("save dialog: no window");
  auto path = shell->saveFileDialog("Save CSV", fmt::format("{}-{}.csv", kind, jobId));
  if (!path) return fail(path.error());
  if (path->empty()) return std::string();  // cancelled
  if (auto st = moveFile(tmpPath, *path, 0644); !st) return fail(st.error());
  return *path;
}

}  // namespace tavrix
