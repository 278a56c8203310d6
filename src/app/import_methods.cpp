// Import history methods of App: they pass the cloud client's calls
// through, and save a job's CSV file where the user chooses.
#include <fcntl.h>
#include <unistd.h>

#include "app/app.h"
#include "base/text.h"

namespace tavrix {

namespace {

// Creates or truncates path (mode 0644 for a new file) and writes data.
Status writeFile(const std::string& path, const std::string& data) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(errnoError("open", path, errno));
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return fail(errnoError("write", path, e));
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) return fail(errnoError("close", path, errno));
  return {};
}

}  // namespace

Result<std::vector<cloudapi::ImportJob>> App::ListImports(const std::string& companyId, bool ongoing) {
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
  if (kind != "missing-parties" && kind != "report") return fail(errorf("unknown download kind {}", quote(kind)));
  auto c = cloudClient();
  if (!c) return fail(c.error());
  // Download first: a failed download never opens a dialog.
  auto data = (*c)->DownloadImportCSV(jobId, kind);
  if (!data) return fail(data.error());
  if (shell == nullptr) return fail("save dialog: no window");
  auto path = shell->saveFileDialog("Save CSV", fmt::format("{}-{}.csv", kind, jobId));
  if (!path) return fail(path.error());
  if (path->empty()) return std::string();  // cancelled
  if (auto st = writeFile(*path, *data); !st) return fail(st.error());
  return *path;
}

}  // namespace tavrix
