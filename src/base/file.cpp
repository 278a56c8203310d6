#include "base/file.h"

#include <cerrno>

#include "base/fs.h"

namespace tavrix {

Result<std::string> readFile(const std::string& path, size_t maxBytes) {
  auto in = FileReader::open(path);
  if (!in) return fail(in.error());
  std::string text;
  char buf[8192];
  for (;;) {
    auto n = (*in)->read(buf);
    if (!n) return fail(n.error());
    if (*n == 0) break;
    if (text.size() + *n > maxBytes)
      return fail(errorf("{}: larger than {} bytes", path, maxBytes));
    text.append(buf, *n);
  }
  if (auto st = (*in)->close(); !st) return fail(st.error());
  return text;
}

// The data is flushed before the rename and the folder after it, so the
// rename itself reaches the disk.
Status writeFileAtomic(const std::string& path, std::string_view data) {
  std::string tmp = path + ".tmp";
  auto out = FileWriter::create(tmp, 0600);
  if (!out) return fail(out.error());
  auto written = [&]() -> Status {
    if (auto st = (*out)->write(data); !st) return st;
    // A late failure is the write's: its bytes did not reach the disk.
    Status st = (*out)->sync();
    if (st) st = (*out)->close();
    if (!st) return fail(errnoError("write", tmp, errnoOf(st.error())));
    return {};
  }();
  if (written) written = renameFile(tmp, path);
  if (!written) {
    out->reset();  // closed before it is removed, which Windows requires
    (void)removeFile(tmp);
    return written;
  }
  std::string dir = utf8Of(pathOf(path).parent_path());
  return syncDir(dir.empty() ? "." : dir);
}

}  // namespace tavrix
