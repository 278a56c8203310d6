// An import job's event stream as the agent follows it. The first byte sets
// how the stream arrives (the size of each read), the rest is the stream:
// any bytes end in a result or an error, every snapshot passed on decoded,
// and nothing is passed on after the first terminal one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/io.h"
#include "cloudapi/client.h"
#include "fuzz/check.h"

using namespace tavrix;

namespace {

class ChunkedReader : public Reader {
 public:
  ChunkedReader(std::string_view data, size_t chunk) : data_(data), chunk_(chunk) {}
  Result<size_t> read(std::span<char> buf) override {
    size_t n = std::min({buf.size(), chunk_, data_.size()});
    std::copy_n(data_.data(), n, buf.data());
    data_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view data_;
  size_t chunk_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + static_cast<size_t>(data[0]) * 97;
  ChunkedReader body(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), chunk);
  bool ended = false;
  auto terminal = cloudapi::readJobEvents(body, [&](const cloudapi::ImportJob& job) {
    FUZZ_CHECK(!ended);
    ended = job.IsTerminal();
  });
  if (terminal) FUZZ_CHECK(*terminal == ended);
  return 0;
}
