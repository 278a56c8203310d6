// Requests to the loopback web shell, from the bytes of a connection on:
// the gate's head limits, then the shell's own routing, checks and bridge
// call decoding, as a worker serves them (pipelined requests included).
// "@PORT@" and "@TOKEN@" in the input become the shell's port and token,
// so inputs get past the Host and token checks as the page's do.
#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/core.h"
#include "bridge/method_table.h"
#include "fuzz/check.h"
#include "shell/web/gate.h"
#include "shell/web/web_shell.h"

using namespace tavrix;

namespace {

// Methods of each argument kind the bridge decodes.
struct Methods {
  Result<json> text(std::string s, int n) { return json(s.size() + static_cast<size_t>(n)); }
  Result<json> flag(bool b) { return json(b); }
  Result<json> wide(int64_t n, std::string s) { return json::array({n, s}); }
  Result<json> none() { return json(nullptr); }
  Status refuse() { return fail("refused"); }
};

// One connection: the request bytes in, the answer counted. Writes fail
// after a few, which ends an event stream as a gone reader would.
class MemoryStream : public httplib::Stream {
 public:
  explicit MemoryStream(std::string_view in) : in_(in) {}
  bool is_readable() const override { return !in_.empty(); }
  bool is_writable() const override { return writes_ < kMaxWrites; }
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, in_.size());
    std::copy_n(in_.data(), n, ptr);
    in_.remove_prefix(n);
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (++writes_ > kMaxWrites) return -1;
    (void)ptr;
    written_ += size;
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40001;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  std::string_view rest() const { return in_; }
  size_t written() const { return written_; }

 private:
  static constexpr int kMaxWrites = 6;
  std::string_view in_;
  int writes_ = 0;
  size_t written_ = 0;
};

struct Shell {
  Methods methods;
  bridge::MethodTable<Methods> table;
  std::unique_ptr<webshell::WebShell> shell;
  webshell::GateLimits limits{.maxBody = webshell::WebShell::kMaxBody};

  Shell() {
    table.bind("Text", &Methods::text);
    table.bind("Flag", &Methods::flag);
    table.bind("Wide", &Methods::wide);
    table.bind("None", &Methods::none);
    table.bind("Refuse", &Methods::refuse);
    table.pending("Later");
    webshell::Options opts;
    opts.downloads = "/nonexistent";
    opts.heartbeat = std::chrono::milliseconds(1);
    shell = std::make_unique<webshell::WebShell>(bridge::coreOf(methods, table, nullptr), opts);
    if (!shell->start()) std::abort();
  }
};

void replaceAll(std::string& s, std::string_view from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Shell* s = new Shell();  // lives as long as the process, as the real shell does
  std::string in(reinterpret_cast<const char*>(data), size);
  replaceAll(in, "@PORT@", std::to_string(s->shell->port()));
  replaceAll(in, "@TOKEN@", s->shell->token());

  std::string_view rest = in;
  for (int served = 0; served < 16; ++served) {
    webshell::HeadCheck head = webshell::checkHead(rest, s->limits);
    if (head.state != webshell::HeadCheck::kComplete) break;
    FUZZ_CHECK(head.length <= rest.size());
    MemoryStream stream(rest);
    bool closed = false;
    bool ok = s->shell->serveStream(stream, closed);
    FUZZ_CHECK(stream.rest().size() <= rest.size());
    if (!ok || closed || stream.rest().size() == rest.size()) break;
    rest = stream.rest();
  }
  return 0;
}
