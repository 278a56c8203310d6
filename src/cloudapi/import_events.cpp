// Following an import job: the server-sent-event stream, reconnects, and
// the fallback to polling.
#include "base/text.h"
#include "cloudapi/client.h"

namespace tavrix::cloudapi {

namespace {

constexpr int kMaxStreamAttempts = 3;
constexpr Duration kPollInterval = 2s;
constexpr size_t kInitialLineBuffer = size_t{64} * 1024;
constexpr size_t kMaxLineBuffer = size_t{1024} * 1024;

// Splits a stream into lines ending at "\n" (one "\r" before it dropped).
// A line, with its "\n", must fit the buffer, which starts at 64 KiB and
// may grow to 1 MiB; a last line without "\n" still counts.
class LineReader {
 public:
  explicit LineReader(Reader& r) : r_(r) { buf_.reserve(kInitialLineBuffer); }

  // nullopt at the end of the stream.
  Result<std::optional<std::string>> next() {
    for (;;) {
      if (size_t nl = buf_.find('\n', scanned_); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return std::optional<std::string>(std::move(line));
      }
      scanned_ = buf_.size();
      if (eof_) {
        if (buf_.empty()) return std::optional<std::string>();
        std::string line = std::move(buf_);
        buf_.clear();
        scanned_ = 0;
        if (line.back() == '\r') line.pop_back();
        return std::optional<std::string>(std::move(line));
      }
      if (buf_.size() >= kMaxLineBuffer) return fail("read event stream: line longer than 1 MiB");
      char chunk[16 * 1024];
      size_t want = std::min(sizeof chunk, kMaxLineBuffer - buf_.size());
      auto n = r_.read(std::span<char>(chunk, want));
      if (!n) return fail(n.error());
      if (*n == 0) eof_ = true;
      buf_.append(chunk, *n);
    }
  }

 private:
  Reader& r_;
  std::string buf_;
  size_t scanned_ = 0;  // bytes of buf_ known to hold no "\n"
  bool eof_ = false;
};

// The rest of line after prefix, trimmed, when line starts with prefix.
std::optional<std::string> field(std::string_view line, std::string_view prefix) {
  if (!hasPrefix(line, prefix)) return std::nullopt;
  return std::string(trimSpace(line.substr(prefix.size())));
}

}  // namespace

Result<ImportJob> Client::GetImportJob(const std::string& jobId) {
  ImportJob job;
  auto body = doJSON("GET", "/api/org/tally/day-book/import/" + pathEscape(jobId), nullptr,
                     [&](const json& j) { return decodeData(j, job); });
  if (!body) return fail(body.error());
  return job;
}

Status Client::StreamImportEvents(const Context& ctx, const std::string& jobId,
                                  const JobCallback& onJob) {
  const std::string path = "/api/org/tally/day-book/import/" + pathEscape(jobId) + "/events";
  int failed = 0;
  for (;;) {
    if (auto e = ctx.err()) return fail(*e);
    StreamAttempt a = consumeSSE(ctx, path, onJob);
    if (a.terminal) return {};
    // A cancelled stream is not a failure here; the caller checks its own
    // context afterwards.
    if (a.err && a.err->is(Cancelled)) return {};
    if (++failed == kMaxStreamAttempts) return pollImportJob(ctx, jobId, onJob);
    if (auto st = sleep_(ctx, std::chrono::seconds(failed)); !st) return st;
  }
}

Client::StreamAttempt Client::consumeSSE(const Context& ctx, const std::string& path,
                                         const JobCallback& onJob) {
  auto r = newRawRequest(ctx, "GET", path, "", nullptr);
  if (!r) return {false, r.error()};
  r->req.setHeader("Accept", "text/event-stream");

  // No time-out: the stream lasts as long as the job.
  net::Client http(serviceTransport());
  auto resp = sendRaw(http, std::move(*r));
  if (!resp) return {false, resp.error()};
  if (resp->status != 200) return {false, decodeAPIError(*resp)};

  struct Closer {
    net::Response& r;
    ~Closer() { (void)r.body->close(); }
  } closer{*resp};

  auto terminal = readJobEvents(*resp->body, onJob);
  if (!terminal) return {false, terminal.error()};
  return {*terminal, std::nullopt};
}

Result<bool> readJobEvents(Reader& body, const Client::JobCallback& onJob) {
  LineReader lines(body);
  std::string event;
  std::string data;
  for (;;) {
    auto line = lines.next();
    if (!line) return fail(line.error());
    if (!*line) return false;  // ended before the job did
    const std::string& l = **line;
    if (l.empty()) {
      bool wanted = (event == "progress" || event == "done") && !data.empty();
      std::string payload = std::move(data);
      event.clear();
      data.clear();
      if (!wanted) continue;
      auto j = parseJSON(payload);
      if (!j) continue;
      ImportJob job;
      if (!fromJSON(*j, job)) continue;
      onJob(job);
      // The job's status decides, not the event's name.
      if (job.IsTerminal()) return true;
    } else if (auto name = field(l, "event:")) {
      event = std::move(*name);
    } else if (auto d = field(l, "data:")) {
      data = std::move(*d);  // a later data line replaces an earlier one
    }
  }
}

Status Client::pollImportJob(const Context& ctx, const std::string& jobId,
                             const JobCallback& onJob) {
  for (;;) {
    if (auto st = sleep_(ctx, kPollInterval); !st) return st;
    auto job = GetImportJob(jobId);
    if (!job) continue;  // the next poll tries again
    onJob(*job);
    if (job->IsTerminal()) return {};
  }
}

}  // namespace tavrix::cloudapi
