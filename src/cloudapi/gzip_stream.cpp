// Streaming gzip for uploads: one compression thread reads the source and
// writes compressed bytes into a bounded pipe that the request drains, so
// neither the file nor its compressed form is ever held whole, and deflate
// runs while the bytes before it are on the wire.
//
// The thread reads at most kLead source bytes beyond what the sender has
// taken: a Day Book compresses some fifty times, so even a small pipe of
// compressed bytes would let it read the whole file at once, and the
// upload's progress, counted from the source, would say done while most of
// it still waits for the line. For the same reason it flushes deflate
// every kLead source bytes: at level 9 a block can hold megabytes of a Day
// Book, and until a block is out nobody knows how far the sender has come.
// The flushes cost about 0.15% more bytes.
#include <zlib.h>

#include <deque>
#include <thread>

#include "base/mutex.h"
#include "cloudapi/client.h"

namespace tavrix::cloudapi {

namespace {

constexpr size_t kChunk = size_t{128} * 1024;
constexpr size_t kPipeCapacity = size_t{256} * 1024;
// The fewest bytes: on the few Mbit/s of an office uplink the line, not the
// compressor, bounds an upload.
constexpr int kLevel = 9;
// Plenty to keep deflate busy while a fast line drains what it made, and
// steps of progress fine enough to see on a slow one.
constexpr int64_t kLead = int64_t{1} << 20;

Error zlibError(const char* op, int code) { return errorf("gzip: {} failed ({})", op, code); }

// How far the sender has come, in compressed bytes and in the source bytes
// they cover, so the compressor can wait for it.
class Progress {
 public:
  // Compressor: before reading more of the source. False once closed.
  bool waitToRead(int64_t sourceRead) {
    MutexLock lock(mu_);
    // With all its output taken the compressor goes on, whatever the lead:
    // deflate may need more input before it emits a block.
    cv_.wait(lock, [&]() REQUIRES(mu_) {
      return closed_ || taken_ == made_ || sourceRead - covered_ <= kLead;
    });
    return !closed_;
  }
  // Compressor: output up to made bytes covers the source up to sourceUsed.
  void produced(int64_t made, int64_t sourceUsed) {
    MutexLock lock(mu_);
    made_ = made;
    marks_.push_back({made, sourceUsed});
  }
  // Sender: n more compressed bytes taken.
  void taken(size_t n) {
    {
      MutexLock lock(mu_);
      taken_ += static_cast<int64_t>(n);
      while (!marks_.empty() && marks_.front().made <= taken_) {
        covered_ = marks_.front().sourceUsed;
        marks_.pop_front();
      }
    }
    cv_.notifyAll();
  }
  void close() {
    {
      MutexLock lock(mu_);
      closed_ = true;
    }
    cv_.notifyAll();
  }

 private:
  struct Mark {
    int64_t made;
    int64_t sourceUsed;
  };
  Mutex mu_;
  CondVar cv_;
  std::deque<Mark> marks_ GUARDED_BY(mu_);
  int64_t made_ GUARDED_BY(mu_) = 0;
  int64_t taken_ GUARDED_BY(mu_) = 0;
  int64_t covered_ GUARDED_BY(mu_) = 0;
  bool closed_ GUARDED_BY(mu_) = false;
};

class GzipStream : public ReadCloser {
 public:
  explicit GzipStream(Reader& source)
      : pipe_(std::make_shared<Pipe>(kPipeCapacity)), progress_(std::make_shared<Progress>()) {
    worker_ = std::thread(
        [&source, pipe = pipe_, progress = progress_] { compress(source, *pipe, *progress); });
  }
  ~GzipStream() override { (void)close(); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  Result<size_t> read(std::span<char> buf) override {
    auto n = pipe_->read(buf);
    if (n) progress_->taken(*n);
    return n;
  }

  Status close() override {
    // The worker's next wait or write fails, so it stops; a read of the
    // source in progress is waited for, since the caller closes the source
    // next.
    progress_->close();
    pipe_->closeRead();
    if (worker_.joinable()) worker_.join();
    return {};
  }

 private:
  static void compress(Reader& source, Pipe& pipe, Progress& progress) {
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
    int64_t read = 0;
    int64_t made = 0;
    int64_t sinceFlush = 0;
    while (!err && !eof) {
      if (!progress.waitToRead(read)) {
        err = ErrClosedPipe;
        break;
      }
      auto n = source.read(in);
      if (!n) {
        err = n.error();
        break;
      }
      read += static_cast<int64_t>(*n);
      sinceFlush += static_cast<int64_t>(*n);
      eof = *n == 0;
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(*n);
      int flush = Z_NO_FLUSH;
      if (eof) {
        flush = Z_FINISH;
      } else if (sinceFlush >= kLead) {
        flush = Z_SYNC_FLUSH;
        sinceFlush = 0;
      }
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
          made += static_cast<int64_t>(have);
          progress.produced(made, read - z.avail_in);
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
  std::shared_ptr<Progress> progress_;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<ReadCloser> gzipStream(Reader& source) {
  return std::make_unique<GzipStream>(source);
}

}  // namespace tavrix::cloudapi
