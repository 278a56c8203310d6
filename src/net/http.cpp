/*
 * Runs one HTTP/1.1 request per Transfer on a libcurl multi handle that the calling thread drives
 * itself; no thread is started here. Client::send() builds a Transfer, start() configures it, and
 * awaitHeaders() drives it until the final headers are in. The Transfer then moves into a
 * BodyReader, whose read() goes on driving the same handles. The libcurl callbacks run inside
 * those steps and report through the Transfer's fields, which therefore need no lock. Two things
 * cross threads: the Wakeup, through which a context ends a poll early, and the connection cache
 * in Client::Shared, which has its own mutexes.
 */
#include "net/http.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>

#include <curl/curl.h>

#include "base/mutex.h"
#include "base/text.h"
#include "net/socket.h"

namespace tavrix::net {

// Set as the cause of time-out errors, so callers test with is(err, ErrTimeout) while the text
// still names the request.
const Error ErrTimeout = Error::sentinel("timeout");

namespace {

// Unread body bytes held before the transfer is paused: bounds memory per
// transfer whatever the reader's pace.
constexpr size_t kMaxBuffered = size_t{64} * 1024;
// A long because curl_easy_setopt is variadic and reads this option as one; an int could be
// misread there.
constexpr long kReceiveBuffer = long{128} * 1024;
// Longest single poll; cancellation also wakes the poll at once.
constexpr int kMaxPollMs = 1000;
// Longest poll while libcurl waits for a socket to take more bytes. Windows
// signals room on a socket only after a send was refused, and libcurl sends
// only when there is room, so none is; the empty send it makes to re-arm the
// signal does nothing under Wine, where each full socket then cost a whole
// kMaxPollMs. Elsewhere the poll ends as soon as there is room.
constexpr int kSendPollMs = 10;

// Reached from both the Client constructor and start(), possibly on several threads at once;
// call_once lets one of them do the set-up while the others wait for it.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Rounds up so that a short positive time never becomes 0, which libcurl takes as "no limit" and
// drive() as "do not poll". For example, 200 microseconds give 1 and 1500 microseconds give 2.
long toMillis(Duration d) {
  return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

// "POST" -> "Post", the way Go names the method in transport errors.
std::string methodName(std::string_view m) {
  std::string s = toLowerASCII(m);
  if (!s.empty()) s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// Copies the first match. An absent header and one with an empty value both give an empty string,
// so callers cannot tell them apart.
std::string findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (equalFold(n, name)) return v;
  }
  return {};
}

// Lets a context's cancellation wake the poll of a transfer that may be gone.
struct Wakeup {
  Mutex mu;
  CURLM* multi GUARDED_BY(mu) = nullptr;  // null once the transfer ended
};

class Transfer {
 public:
  // The transfer keeps its own copy of the settings and a share on the
  // connection cache, so its body may outlive the Client that sent it.
  Transfer(Context ctx, TransportOptions opts, Duration timeout, std::shared_ptr<void> share,
           Request req)
      : ctx_(std::move(ctx)),
        req_(std::move(req)),
        opts_(std::move(opts)),
        timeout_(timeout),
        share_(std::move(share)) {
    // Starts the error texts of this transfer, in the form: Post "URL".
    prefix_ = fmt::format("{} {}", methodName(req_.method), quote(req_.url));
    headerTimeout_ = opts_.responseHeaderTimeout;
  }

  // The body of the destructor runs before the members go, so the easy handle is cleaned up while
  // share_ still keeps the connection cache alive.
  ~Transfer() { release(); }
  // start() gives libcurl the addresses of this object and of errbuf_, so a Transfer must stay
  // where it was built; owners pass it on by unique_ptr.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  Status start();

  // Drives the transfer until the final response headers are in.
  Status awaitHeaders() {
    while (!headersDone_ && !finished_) drive();
    // Headers win over an error met in the same step: the response is handed out and read()
    // reports the error later, after the bytes that did arrive.
    if (headersDone_) return {};
    if (err_) return fail(*err_);
    return fail(Error::make(prefix_ + ": empty reply from server"));
  }

  // Looks for buffered bytes first, then for the end or an error, and drives the transfer only
  // when the buffer is empty. Bytes that came before a failure are thus delivered before the
  // failure itself. It returns what is there rather than filling out; 0 for a non-empty span means
  // the body ended.
  Result<size_t> read(std::span<char> out) {
    if (released_) return fail(Error::make("http: read on closed response body"));
    for (;;) {
      if (off_ < buf_.size()) {
        size_t n = std::min(out.size(), buf_.size() - off_);
        std::memcpy(out.data(), buf_.data() + off_, n);
        off_ += n;
        if (off_ == buf_.size()) {
          buf_.clear();
          off_ = 0;
        }
        return n;
      }
      if (out.empty()) return size_t{0};
      if (finished_) {
        if (err_) return fail(*err_);
        return size_t{0};
      }
      if (paused_) {
        // Cleared before the resume because curl_easy_pause may deliver the held block at once,
        // and onWrite() may then set the flag again. The loop restarts to look at the buffer
        // before driving.
        paused_ = false;
        // The reader held the transfer back: that time is not idleness.
        lastMoved_ = Clock::now();
        curl_easy_pause(easy_, CURLPAUSE_CONT);
        continue;
      }
      drive();
    }
  }

  void release();

  int status = 0;
  Headers headers;

 private:
  static size_t onWrite(char* p, size_t size, size_t n, void* self);
  static size_t onHeader(char* p, size_t size, size_t n, void* self);
  static size_t onRead(char* p, size_t size, size_t n, void* self);
  static int onPrereq(void* self, char* connPrimaryIP, char* connLocalIP, int connPrimaryPort,
                      int connLocalPort);
  static int onSocket(void* self, curl_socket_t s, curlsocktype purpose);

  void drive();
  bool waitsToSend();
  void finish(CURLcode code);
  void abort(Error e);

  Context ctx_;
  Request req_;
  TransportOptions opts_;
  Duration timeout_;
  std::shared_ptr<void> share_;  // a CURLSH, or null
  std::string prefix_;

  CURL* easy_ = nullptr;
  CURLM* multi_ = nullptr;
  // libcurl keeps the pointer without copying the list, so it is freed only after the easy handle.
  curl_slist* headerList_ = nullptr;
  std::shared_ptr<Wakeup> wake_ = std::make_shared<Wakeup>();
  // Set once the context holds our callback, so release() knows whether there is one to remove.
  std::optional<uint64_t> ctxCallback_;
  bool released_ = false;
  // libcurl writes here for as long as the easy handle lives; an empty string means it gave no
  // detail.
  std::array<char, CURL_ERROR_SIZE> errbuf_{};

  std::string buf_;  // body bytes not yet read
  // Start of the unread part of buf_; it goes back to 0 whenever the buffer is emptied.
  size_t off_ = 0;
  // Total body bytes taken so far. It only grows, so drive() compares it before and after a step
  // to detect new data.
  uint64_t received_ = 0;
  // Set by onWrite() when the buffer is full and cleared by read() once it has been drained.
  bool paused_ = false;
  bool finished_ = false;
  // Empty after a clean end; meaningful once finished_ is set.
  std::optional<Error> err_;

  bool headersDone_ = false;
  Duration headerTimeout_;
  // True from the start when there is no body; otherwise onRead() sets it at the end of the body.
  bool bodySent_ = false;
  std::optional<Clock::time_point> sentAt_;  // request fully written

  uint64_t bodyOff_ = 0;
  // Keeps the stream's own error, since libcurl reports just that a callback aborted.
  std::optional<Error> bodyErr_;
  Clock::time_point lastMoved_ = Clock::now();  // a byte last went out or came in
};

// Sets up the handles and registers the transfer without sending anything; the first drive() does
// that. After a failure partway, the destructor frees what had been created.
Status Transfer::start() {
  globalInit();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  if (easy_ == nullptr || multi_ == nullptr)
    return fail(Error::make(prefix_ + ": cannot create transfer"));

  const TransportOptions& o = opts_;
  curl_easy_setopt(easy_, CURLOPT_URL, req_.url.c_str());
  // Keeps libcurl from using signals for its time-outs, which would act on the whole process and
  // disturb other threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errbuf_.data());
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &Transfer::onPrereq);
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
  if (o.unsentLimit > 0) {
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTFUNCTION, &Transfer::onSocket);
    curl_easy_setopt(easy_, CURLOPT_SOCKOPTDATA, this);
  }
  // Zero leaves libcurl's default connect limit in place rather than removing the limit.
  if (o.connectTimeout.count() > 0)
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, toMillis(o.connectTimeout));
  if (timeout_.count() > 0) curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, toMillis(timeout_));
  curl_easy_setopt(easy_, CURLOPT_EXPECT_100_TIMEOUT_MS, toMillis(o.expectContinueTimeout));
  if (o.tcpKeepAlive.count() > 0) {
    // libcurl takes whole seconds here, so shorter intervals are raised to one: 500 ms would
    // divide to 0 and becomes 1, while 15 s stays 15.
    long secs = std::max(1L, toMillis(o.tcpKeepAlive) / 1000);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPIDLE, secs);
    curl_easy_setopt(easy_, CURLOPT_TCP_KEEPINTVL, secs);
  }
  if (!o.reuseConnections) {
    // The two options cover both ends: the first closes this connection after use, the second
    // refuses to pick up an existing one.
    curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
  } else if (share_ != nullptr) {
    curl_easy_setopt(easy_, CURLOPT_SHARE, static_cast<CURLSH*>(share_.get()));
  }
  // An empty proxy disables the proxy environment variables.
  if (!o.useProxy) curl_easy_setopt(easy_, CURLOPT_PROXY, "");
  if (o.followRedirects) {
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 10L);
  }
  if (!o.userAgent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, o.userAgent.c_str());

  bool hasBody = req_.bodyStream != nullptr || !req_.body.empty();
  if (req_.method == "GET") {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else if (req_.method == "HEAD") {
    // Tells libcurl not to wait for a body, which a HEAD response lacks even when it announces a
    // length.
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else {
    // A POST takes this path even without a body, and then announces length 0. Other methods with
    // a body borrow the POST mechanics.
    if (req_.method == "POST" || hasBody) {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &Transfer::onRead);
      curl_easy_setopt(easy_, CURLOPT_READDATA, this);
      curl_off_t len =
          req_.bodyStream ? req_.bodyLength : static_cast<curl_off_t>(req_.body.size());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, len);
    }
    // Replaces just the word in the request line. A PUT with a body is sent as a POST that says
    // PUT; a DELETE without one is sent as a GET that says DELETE.
    if (req_.method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, req_.method.c_str());
  }
  bodySent_ = !hasBody;

  // libcurl would label every POST as a form; send no type unless given.
  if (findHeader(req_.headers, "Content-Type").empty() && !bodySent_)
    req_.headers.emplace_back("Content-Type", "");
  for (const auto& [name, value] : req_.headers) {
    // "Name:" drops a header libcurl would add; "Name;" sends it empty.
    std::string line = name + ":" + (value.empty() ? "" : " " + value);
    // On failure the append returns null and leaves the old list intact, so headerList_ is
    // replaced only on success and release() can still free the rest.
    curl_slist* l = curl_slist_append(headerList_, line.c_str());
    if (l == nullptr) return fail(Error::make(prefix_ + ": out of memory"));
    headerList_ = l;
  }
  if (headerList_ != nullptr) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
    return fail(Error::make(prefix_ + ": cannot start transfer"));
  {
    // Published only once the multi handle is ready; from here on another thread may wake it.
    MutexLock lock(wake_->mu);
    wake_->multi = multi_;
  }
  // Captures the shared Wakeup and not this, so a callback that runs late touches no freed
  // Transfer. The lock is held during the wake-up so that release() cannot destroy the multi
  // handle in the middle of it.
  ctxCallback_ = ctx_.onDone([w = wake_] {
    MutexLock lock(w->mu);
    if (w->multi != nullptr) curl_multi_wakeup(w->multi);
  });
  return {};
}

// Ends the transfer early or late; close() and the destructor both come here, and the second call
// does nothing. The order matters: the context is cut off first, then the easy handle leaves the
// multi handle before either is destroyed, and the header list goes last because the easy handle
// refers to it.
void Transfer::release() {
  if (released_) return;
  released_ = true;
  if (ctxCallback_) ctx_.removeCallback(*ctxCallback_);
  {
    // Waits for a wake-up already under way; one that comes later finds null and does nothing.
    MutexLock lock(wake_->mu);
    wake_->multi = nullptr;
  }
  if (multi_ != nullptr && easy_ != nullptr) curl_multi_remove_handle(multi_, easy_);
  if (easy_ != nullptr) curl_easy_cleanup(easy_);
  if (multi_ != nullptr) curl_multi_cleanup(multi_);
  if (headerList_ != nullptr) curl_slist_free_all(headerList_);
  easy_ = nullptr;
  multi_ = nullptr;
  headerList_ = nullptr;
  buf_.clear();
  buf_.shrink_to_fit();
  off_ = 0;
}

// One step of the transfer: check the limits, let libcurl work, and poll only if nothing changed.
// The limits are tested at the start of a step, so the poll below is cut to the nearest one and
// the next call finds it expired. Callers loop until the state they want appears.
void Transfer::drive() {
  if (auto e = ctx_.err()) {
    abort(Error::withCause(prefix_ + ": " + e->text(), *e));
    return;
  }
  Clock::time_point now = Clock::now();
  // sentAt_ is unset until the request is out, so a slow upload does not use up the
  // response-header limit.
  if (headerTimeout_.count() > 0 && !headersDone_ && sentAt_ && now - *sentAt_ >= headerTimeout_) {
    abort(Error::withCause(prefix_ + ": timeout awaiting response headers", ErrTimeout));
    return;
  }
  // lastMoved_ starts at construction, so time spent connecting counts as idle too.
  if (opts_.idleTimeout.count() > 0 && now - lastMoved_ >= opts_.idleTimeout) {
    abort(Error::withCause(
        prefix_ + ": timeout: nothing sent or received for " + formatDuration(opts_.idleTimeout),
        ErrTimeout));
    return;
  }
  // Taken before the step because the callbacks change these fields inside curl_multi_perform.
  uint64_t before = received_;
  bool hadHeaders = headersDone_;
  int running = 0;
  curl_multi_perform(multi_, &running);
  int queued = 0;
  // The multi handle holds a single easy handle, so a DONE message is about this transfer.
  while (CURLMsg* m = curl_multi_info_read(multi_, &queued)) {
    if (m->msg == CURLMSG_DONE) finish(m->data.result);
  }
  // Something changed: let the caller look before waiting.
  if (finished_ || paused_ || received_ != before || headersDone_ != hadHeaders) return;

  long wait = -1;
  curl_multi_timeout(multi_, &wait);
  // A negative value means libcurl has no timer pending. Each clamp below can only shorten the
  // wait: with no timer and 200 ms left for the headers, it goes from 1000 to 200. A limit already
  // passed gives 0, which skips the poll.
  if (wait < 0 || wait > kMaxPollMs) wait = kMaxPollMs;
  if (wait > kSendPollMs && waitsToSend()) wait = kSendPollMs;
  if (headerTimeout_.count() > 0 && !headersDone_ && sentAt_) {
    long left = toMillis(*sentAt_ + headerTimeout_ - now);
    wait = std::clamp(left, 0L, wait);
  }
  if (opts_.idleTimeout.count() > 0)
    wait = std::clamp(toMillis(lastMoved_ + opts_.idleTimeout - now), 0L, wait);
  if (auto dl = ctx_.deadline()) wait = std::clamp(toMillis(*dl - now), 0L, wait);
  if (wait > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
}

// libcurl puts a socket in the write set while it wants to send on it. With no sockets yet, maxFd
// stays -1, the loop does not run and the answer is false.
bool Transfer::waitsToSend() {
  fd_set readable;
  fd_set writable;
  fd_set failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  int maxFd = -1;
  if (curl_multi_fdset(multi_, &readable, &writable, &failed, &maxFd) != CURLM_OK) return false;
  for (int fd = 0; fd <= maxFd; ++fd) {
    if (FD_ISSET(fd, &writable)) return true;
  }
  return false;
}

// Turns libcurl's result into err_. The error buffer is preferred because it is more specific than
// the fixed text for the code. "Couldn't connect to server" ends up as prefix_ followed by ":
// couldn't connect to server".
void Transfer::finish(CURLcode code) {
  if (finished_) return;
  finished_ = true;
  if (code == CURLE_OK) return;
  std::string reason = errbuf_[0] != '\0' ? std::string(errbuf_.data()) : curl_easy_strerror(code);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  std::string text = prefix_ + ": " + lowerFirst(reason);
  // The stream's error becomes the cause, so a caller can still recognise it with is().
  if (code == CURLE_ABORTED_BY_CALLBACK && bodyErr_) {
    err_ = Error::withCause(prefix_ + ": " + bodyErr_->text(), *bodyErr_);
  } else if (code == CURLE_OPERATION_TIMEDOUT) {
    err_ = Error::withCause(std::move(text), ErrTimeout);
  } else {
    err_ = Error::make(std::move(text));
  }
}

// Ends the transfer from our side. The first result stands, so a later one cannot replace it.
// Removing the easy handle stops the work at once; the handles are freed later by release().
void Transfer::abort(Error e) {
  if (finished_) return;
  finished_ = true;
  err_ = std::move(e);
  curl_multi_remove_handle(multi_, easy_);
}

size_t Transfer::onWrite(char* p, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t len = size * n;
  // Tested before the block is added, so the buffer may pass the limit by one block: with 65535
  // bytes unread the next block is still taken. On a pause libcurl keeps the refused block and
  // delivers it again after the resume, so nothing is appended or counted here.
  if (t->buf_.size() - t->off_ >= kMaxBuffered) {
    t->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (t->off_ > 0 && t->off_ == t->buf_.size()) {
    t->buf_.clear();
    t->off_ = 0;
  }
  t->buf_.append(p, len);
  t->received_ += len;
  t->lastMoved_ = Clock::now();
  return len;
}

// libcurl calls this once per complete header line, including the status line and the blank line
// that ends a block. One exchange can bring several blocks, such as 100 and then 201; each status
// line discards the block before it.
size_t Transfer::onHeader(char* p, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  size_t len = size * n;
  t->lastMoved_ = Clock::now();
  std::string_view line(p, len);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (hasPrefix(line, "HTTP/")) {
    t->status = 0;
    t->headers.clear();
    // For "HTTP/1.1 200 OK" the space is at index 8 and the digits after it give 200. Without a
    // space the status stays 0, and the blank line below does not count as final.
    size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      int code = 0;
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
        code = code * 10 + (line[i] - '0');
      t->status = code;
    }
  } else if (line.empty()) {
    bool interim = t->status >= 100 && t->status < 200;
    // A 3xx answer without a Location cannot be followed, so it is final even when redirects are
    // on.
    bool redirect = t->opts_.followRedirects && t->status >= 300 && t->status < 400 &&
                    !findHeader(t->headers, "Location").empty();
    if (!interim && !redirect && t->status != 0) t->headersDone_ = true;
  } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
    t->headers.emplace_back(std::string(line.substr(0, colon)),
                            std::string(trimSpace(line.substr(colon + 1))));
  }
  return len;
}

// Fills libcurl's buffer from the stream or the string. Returning 0 marks the end of the body; a
// stream error aborts the transfer and is kept for finish().
size_t Transfer::onRead(char* p, size_t size, size_t n, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::span<char> out(p, size * n);
  size_t got = 0;
  if (t->req_.bodyStream) {
    auto r = t->req_.bodyStream->read(out);
    if (!r) {
      t->bodyErr_ = r.error();
      return CURL_READFUNC_ABORT;
    }
    got = *r;
  } else {
    got = std::min(out.size(), t->req_.body.size() - t->bodyOff_);
    std::memcpy(out.data(), t->req_.body.data() + t->bodyOff_, got);
  }
  t->bodyOff_ += got;
  // libcurl asks for more only once the socket took what it had.
  if (got > 0) t->lastMoved_ = Clock::now();
  int64_t length =
      t->req_.bodyStream ? t->req_.bodyLength : static_cast<int64_t>(t->req_.body.size());
  // With a known length the last byte completes the body: "hello" is complete on the first call,
  // at offset 5 of 5. With length -1 only an empty read shows the end.
  bool complete = got == 0 || (length >= 0 && t->bodyOff_ >= static_cast<uint64_t>(length));
  if (complete && !t->bodySent_) {
    // The response-header clock starts once the whole request is out.
    t->bodySent_ = true;
    t->sentAt_ = Clock::now();
  }
  return got;
}

int Transfer::onSocket(void* self, curl_socket_t s, curlsocktype purpose) {
  // Best effort: without the limit the transfer still works.
  if (purpose == CURLSOCKTYPE_IPCXN)
    (void)limitUnsentBytes(static_cast<SocketHandle>(s),
                           static_cast<Transfer*>(self)->opts_.unsentLimit);
  return CURL_SOCKOPT_OK;
}

// Called when a connection is ready and the request is about to go out. Without a body to wait
// for, the response-header clock starts here; with one, onRead() starts it at the body's end. A
// followed redirect restarts the clock.
int Transfer::onPrereq(void* self, char* /*connPrimaryIP*/, char* /*connLocalIP*/,
                       int /*connPrimaryPort*/, int /*connLocalPort*/) {
  auto* t = static_cast<Transfer*>(self);
  if (t->bodySent_) t->sentAt_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

// Owns the Transfer after send() returns. close() frees the handles but keeps the object, so a
// later read() gets an error; dropping the reader without close() frees them as well.
class BodyReader : public ReadCloser {
 public:
  explicit BodyReader(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
  Result<size_t> read(std::span<char> buf) override { return t_->read(buf); }
  Status close() override {
    t_->release();
    return {};
  }

 private:
  std::unique_ptr<Transfer> t_;
};

}  // namespace

// Lets libcurl's own parser judge the URL, then accepts just http and https. The URL is stored as
// given, not in the parser's form.
Result<Request> Request::make(std::string method, std::string url) {
  CURLU* u = curl_url();
  if (u == nullptr) return fail(Error::make("out of memory"));
  // Any scheme parses, so one this libcurl was built without is refused
  // below in the same words as any other.
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  std::string scheme;
  if (rc == CURLUE_OK) {
    char* s = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &s, 0) == CURLUE_OK && s != nullptr) scheme = s;
    curl_free(s);
  }
  // Freed before either error return; rc and the copied scheme are what the checks below need.
  curl_url_cleanup(u);
  if (rc != CURLUE_OK)
    return fail(errorf("parse {}: {}", quote(url), lowerFirst(curl_url_strerror(rc))));
  if (scheme != "http" && scheme != "https") {
    return fail(errorf("{} {}: unsupported protocol scheme {}", methodName(method), quote(url),
                       quote(scheme)));
  }
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  return r;
}

// Replaces the value of the first match, keeping its place and the spelling of its name; appends
// when there is none.
void Request::setHeader(std::string name, std::string value) {
  for (auto& [n, v] : headers) {
    if (equalFold(n, name)) {
      v = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

std::string Response::header(std::string_view name) const { return findHeader(headers, name); }

// The connection cache of a Client, shared by its transfers under locks.
struct Client::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST>
      locks;  // curl locks and unlocks them in separate calls

  // Cleaning up the share calls the lock functions, and the mutexes are still there because
  // members are destroyed after this body.
  ~Shared() {
    if (share != nullptr) curl_share_cleanup(share);
  }
  // Ignores whether libcurl asks for shared or exclusive access and always locks exclusively. Each
  // kind of data has its own mutex, picked by d.
  static void lock(CURL* /*handle*/, curl_lock_data d, curl_lock_access /*access*/, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<size_t>(d)].lock();
  }
  static void unlock(CURL* /*handle*/, curl_lock_data d, void* self) {
    static_cast<Shared*>(self)->locks[static_cast<size_t>(d)].unlock();
  }
};

Client::Client(TransportOptions opts, Duration timeout)
    : opts_(std::move(opts)), timeout_(timeout) {
  globalInit();
  if (opts_.reuseConnections) {
    shared_ = std::make_shared<Shared>();
    shared_->share = curl_share_init();
    // If this fails the handle stays null, and send() then runs its transfers without the cache.
    if (shared_->share != nullptr) {
      curl_share_setopt(shared_->share, CURLSHOPT_LOCKFUNC, &Shared::lock);
      curl_share_setopt(shared_->share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
      // The lock functions get this raw pointer back; it stays valid because the Shared block owns
      // the handle.
      curl_share_setopt(shared_->share, CURLSHOPT_USERDATA, shared_.get());
      curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
      curl_share_setopt(shared_->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
  }
}

Client::~Client() = default;

// Failures destroy the Transfer on return, which frees its handles. On success the status and
// headers are copied out before the Transfer moves into the body.
Result<Response> Client::send(const Context& ctx, Request req) const {
  // Aliases the cache handle while owning the whole Shared block.
  std::shared_ptr<void> share;
  if (shared_ && shared_->share != nullptr) share = std::shared_ptr<void>(shared_, shared_->share);
  auto t = std::make_unique<Transfer>(ctx, opts_, timeout_, std::move(share), std::move(req));
  if (auto s = t->start(); !s) return fail(s.error());
  if (auto s = t->awaitHeaders(); !s) return fail(s.error());
  Response resp;
  resp.status = t->status;
  resp.headers = t->headers;
  resp.body = std::make_unique<BodyReader>(std::move(t));
  return resp;
}

}  // namespace tavrix::net
