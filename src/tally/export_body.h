// The stream an export hands to its caller.
#pragma once

#include <memory>
#include <string_view>

#include "base/bufio.h"
#include "base/context.h"
#include "base/io.h"

namespace tavrix::tally {

// Reads Tally's answer through a 64 KiB buffer, which also serves to look
// at its head; closing ends the export's deadline, then closes the body.
class ExportBody : public ReadCloser {
 public:
  static constexpr size_t kBufferSize = 65536;

  ExportBody(std::unique_ptr<ReadCloser> body, Context::CancelFn cancel)
      : body_(std::move(body)), r_(*body_, kBufferSize), cancel_(std::move(cancel)) {}
  ~ExportBody() override { (void)close(); }

  std::string_view peek(size_t n) { return r_.peek(n); }
  Result<size_t> read(std::span<char> buf) override { return r_.read(buf); }
  Status close() override {
    if (closed_) return {};
    closed_ = true;
    cancel_();
    return body_->close();
  }

 private:
  std::unique_ptr<ReadCloser> body_;
  BufferedReader r_;
  Context::CancelFn cancel_;
  bool closed_ = false;
};

}  // namespace tavrix::tally
