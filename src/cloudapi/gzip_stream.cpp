// Streaming gzip for uploads: one compression thread reads the source and
// writes compressed bytes into a bounded pipe that the request drains, so
// neither the file nor its compressed form is ever held whole.
#include <zlib.h>

#include <thread>

#include "cloudapi/client.h"

namespace tavrix::cloudapi {

namespace {

constexpr size_t kChunk = size_t{128} * 1024;
constexpr size_t kPipeCapacity = size_t{256} * 1024;
// The fewest bytes: on the few Mbit/s of an office uplink the line, not the
// compressor, bounds an upload.
constexpr int kLevel = 9;

Error zlibError(const char* op, int code) { return errorf("gzip: {} failed ({})", op, code); }

class GzipStream : public ReadCloser {
 public:
  explicit GzipStream(Reader& source) : pipe_(std::make_shared<Pipe>(kPipeCapacity)) {
    worker_ = std::thread([&source, pipe = pipe_] { compress(source, *pipe); });
  }
  ~GzipStream() override { (void)close(); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  Result<size_t> read(std::span<char> buf) override { return pipe_->read(buf); }

  Status close() override {
    // The worker's next write fails, so it stops; a read of the source in
    // progress is waited for, since the caller closes the source next.
    pipe_->closeRead();
    if (worker_.joinable()) worker_.join();
    return {};
  }

 private:
  static void compress(Reader& source, Pipe& pipe) {
    z_stream z{};
    // 15 window bits + 16: a gzip header and trailer around deflate data.
    if (int rc = deflateInit2(&z, kLevel, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY); rc != Z_OK) {
      pipe.closeWrite(zlibError("init", rc));
      return;
    }
    std::vector<char> in(kChunk);
    std::vector<char> out(kChunk);
    std::optional<Error> err;
    bool eof = false;
    while (!err && !eof) {
      auto n = source.read(in);
      if (!n) {
        err = n.error();
        break;
      }
      eof = *n == 0;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(*n);
      int flush = eof ? Z_FINISH : Z_NO_FLUSH;
      do {
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) {
          err = zlibError("deflate", rc);
          break;
        }
        size_t have = out.size() - z.avail_out;
        if (have > 0) {
          if (auto st = pipe.write(std::span<const char>(out.data(), have)); !st) {
            err = st.error();
            break;
          }
        }
      } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    pipe.closeWrite(std::move(err));
  }

  std::shared_ptr<Pipe> pipe_;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<ReadCloser> gzipStream(Reader& source) {
  return std::make_unique<GzipStream>(source);
}

}  // namespace tavrix::cloudapi
