/*
 * Serves simulated companies over HTTP in the manner of Tally's XML interface and misbehaves on
 * request. A posted envelope goes through answer, which settles encoding and request kind, to
 * exportCollection, which finds the company and applies faults; fillExport then loads a Producer
 * that the HTTP library pulls batch by batch after the handler has returned. Admin routes change
 * faults, edit vouchers and switch companies. The mutex mu_ covers the faults, the stop flag and
 * the company list, and requests held by a fault wait on cv_, so a change to the faults or the
 * flag must be followed by a notify.
 */
#include "sim/tally/server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/tally/envelope.h"

namespace tavrix::sim {

namespace {

using namespace std::chrono;

constexpr std::string_view kGreeting = "<RESPONSE>TallyPrime Server is Running</RESPONSE>";
constexpr std::string_view kUnknown = "<RESPONSE>Unknown Request, cannot be processed</RESPONSE>";
constexpr std::string_view kOpen =
    "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n "
    "<BODY>\r\n"
    "  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n";
constexpr std::string_view kClose = "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
// Bytes gathered before each write to the socket.
constexpr size_t kBatch = size_t{256} * 1024;
// Under "trickle" the batches are small, so one export spans many pauses.
constexpr size_t kTrickleBatch = size_t{64} * 1024;

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// "2024-04-01" to "20240401"; anything else unchanged (and then refused).
std::string isoToTally(std::string s) {
  if (s.size() == 10 && s[4] == '-' && s[7] == '-')
    return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2);
  return s;
}

// Accepts exactly eight digits. The digit check comes first so that std::stoi cannot throw, and
// ok() then refuses dates such as 20240230.
std::optional<Date> parseDate(const std::string& s) {
  if (s.size() != 8 || !std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  year_month_day ymd{year{std::stoi(s.substr(0, 4))},
                     month{static_cast<unsigned>(std::stoi(s.substr(4, 2)))},
                     day{static_cast<unsigned>(std::stoi(s.substr(6, 2)))}};
  if (!ymd.ok()) return std::nullopt;
  return Date{ymd};
}

// UTF-8 to UTF-16 LE; callers pass whole characters.
void appendUTF16(std::string& out, std::string_view s) {
  out.reserve(out.size() + (s.size() * 2));
  auto put = [&](uint32_t u) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  };
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    // A bad lead byte or a sequence cut short by the end of the input becomes U+FFFD and advances
    // one byte, so the loop always moves on.
    uint32_t r = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      r = c;
    } else if ((c >> 5) == 6 && i + 1 < s.size()) {
      r = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
      n = 2;
    } else if ((c >> 4) == 14 && i + 2 < s.size()) {
      r = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      n = 3;
    } else if ((c >> 3) == 30 && i + 3 < s.size()) {
      r = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
      n = 4;
    }
    // Characters past the 16-bit range need a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
    // upper bits 0x3D give D83D and its low ten bits 0x200 give DE00.
    if (r >= 0x10000) {
      r -= 0x10000;
      put(0xD800 + (r >> 10));
      put(0xDC00 + (r & 0x3FF));
    } else {
      put(r);
    }
    i += n;
  }
}

}  // namespace

// Streams one export: the opening, the objects a batch at a time, the close.
class Producer {
 public:
  Producer(const Company& c, bool utf16, std::function<bool()> stopping)
      : c_(c), utf16_(utf16), stopping_(std::move(stopping)) {}

  // Vouchers [lo, hi), which are those first dated within [from, to], whose
  // AlterId is above minAlter (when set). A back-dated voucher is exported
  // under its new date only.
  void vouchers(size_t lo, size_t hi, Date from, Date to, std::optional<int64_t> minAlter) {
    lo_ = lo;
    hi_ = hi;
    from_ = from;
    to_ = to;
    minAlter_ = minAlter;
    // Copied once, so the batches judge moved dates by the same set of edits even if more edits
    // arrive while the export runs.
    edits_ = c_.edits();
    for (const auto& [i, e] : edits_) {
      // Only vouchers outside the index range are collected; one inside it is reached by its index
      // anyway and would otherwise be written twice.
      if (e.date && *e.date >= from && *e.date <= to && (i < lo || i >= hi)) movedIn_.push_back(i);
    }
  }
  // A small answer written whole (masters).
  void whole(std::string body) { whole_ = std::move(body); }
  // Objects [0, n) written by `write`, a batch at a time (master lists).
  void items(size_t n, std::function<void(std::string&, size_t)> write) {
    lo_ = 0;
    hi_ = n;
    write_ = std::move(write);
  }
  void dropAfter(long long n) { dropAfter_ = n; }
  // Small batches, each after `pause` (false: stop answering).
  void trickle(std::function<bool()> pause) {
    pause_ = std::move(pause);
    batch_ = kTrickleBatch;
  }

  // Called by the HTTP library for each chunk: false breaks the connection off, true asks to be
  // called again until sink.done(). The first call adds the opening, and the call that reaches hi_
  // adds the close. For a body set by whole(), lo_ and hi_ are both 0, so a single call writes
  // everything.
  bool next(httplib::DataSink& sink) {
    if (stopping_()) return false;
    // Checked between batches, so the cut falls on a batch boundary: with a limit of 1000 bytes
    // and a long export, the first full batch still goes out and the second call drops. A limit of
    // 0 drops before any of the body.
    if (dropAfter_ >= 0 && sent_ >= dropAfter_) return false;  // the connection drops here
    // The first batch goes out without a pause.
    if (begun_ && pause_ && !pause_()) return false;
    std::string text;
    if (!begun_) {
      begun_ = true;
      text += kOpen;
      text += whole_;
    }
    // The size is tested before an object is added, so a batch may run over by one object but
    // never splits one. It counts UTF-8 bytes, before any widening to UTF-16.
    while (lo_ < hi_ && text.size() < batch_) {
      if (write_) {
        // The writer may add nothing for an index it filters out; lo_ still advances.
        write_(text, lo_++);
        continue;
      }
      size_t i;
      // lo_ stays put until this list is empty, because lo_ reaching hi_ ends the export.
      if (!movedIn_.empty()) {
        i = movedIn_.back();
        movedIn_.pop_back();
      } else {
        i = lo_++;
      }
      auto e = edits_.find(i);
      const Edit* edit = e == edits_.end() ? nullptr : &e->second;
      // The index range follows the original dates, so a voucher from 5 April that was moved to 1
      // March is still met in an April export and must be passed over.
      if (edit && edit->date && (*edit->date < from_ || *edit->date > to_)) continue;  // moved away
      if (minAlter_) {
        int64_t alter = edit ? edit->alterId : c_.alterId(i);
        // Strictly above: with a minimum of 500, AlterId 500 is skipped and 501 is written.
        if (alter <= *minAlter_) continue;
      }
      c_.writeVoucher(text, i, edit);
    }
    bool last = lo_ >= hi_;
    if (last) text += kClose;
    write(sink, text);
    if (last) sink.done();
    return true;
  }

 private:
  void write(httplib::DataSink& sink, const std::string& text) {
    if (!utf16_) {
      sink.write(text.data(), text.size());
      sent_ += static_cast<long long>(text.size());
      return;
    }
    std::string wide;
    // The byte order mark belongs at the start of the stream only, not at the start of each batch.
    if (!bomSent_) {
      wide = "\xFF\xFE";
      bomSent_ = true;
    }
    // Converting batch by batch is sound because a batch ends after a whole object, never inside a
    // character.
    appendUTF16(wide, text);
    sink.write(wide.data(), wide.size());
    sent_ += static_cast<long long>(wide.size());
  }

  // Held by reference and used after the request handler has returned, so the company must outlive
  // the producer.
  const Company& c_;
  bool utf16_;
  std::function<bool()> stopping_;
  std::function<bool()> pause_;
  size_t batch_ = kBatch;
  size_t lo_ = 0, hi_ = 0;
  Date from_, to_;
  std::vector<size_t> movedIn_;  // back-dated into the period from outside [lo_, hi_)
  std::optional<int64_t> minAlter_;
  std::map<size_t, Edit> edits_;
  std::string whole_;
  std::function<void(std::string&, size_t)> write_;
  bool begun_ = false;
  bool bomSent_ = false;
  // Bytes as sent, after encoding, so for ASCII text in UTF-16 a drop limit is reached after half
  // as many characters.
  long long sent_ = 0;
  // Negative means no drop.
  long long dropAfter_ = -1;
};

namespace {

std::string encodeSmall(std::string_view text, bool utf16) {
  if (!utf16) return std::string(text);
  std::string out = "\xFF\xFE";
  appendUTF16(out, text);
  return out;
}

// Climbs from `group` through its parents until it meets `ancestor`; a group counts as its own
// ancestor. The limit of 16 steps ends the climb if parents form a loop, and an unknown group name
// gives false.
bool inGroup(const Company& c, const std::string& group, const std::string& ancestor) {
  std::string g = group;
  for (int depth = 0; depth < 16 && !g.empty(); ++depth) {
    if (g == ancestor) return true;
    auto it = std::find_if(c.groups().begin(), c.groups().end(),
                           [&](const Group& x) { return x.name == g; });
    if (it == c.groups().end()) return false;
    g = it->parent;
  }
  return false;
}

// A small answer written whole, in the encoding the request gets.
struct Reply {
  httplib::Response& res;
  bool utf16;

  const char* type() const {
    return utf16 ? "text/xml; charset=utf-16" : "text/xml; charset=utf-8";
  }
  void send(std::string_view text) const { res.set_content(encodeSmall(text, utf16), type()); }
};

// A JSON object body, or nullopt after answering 400.
std::optional<nlohmann::json> jsonBody(const httplib::Request& req, httplib::Response& res) {
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value. An empty
  // body counts as {}, which lets callers post without one.
  auto j = nlohmann::json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    res.status = 400;
    res.set_content("body must be a JSON object", "text/plain");
    return std::nullopt;
  }
  return j;
}

// "a,b,,c" as {"a", "b", "c"}.
std::set<std::string> commaList(const std::string& s) {
  std::set<std::string> out;
  for (size_t at = 0; at < s.size();) {
    size_t comma = s.find(',', at);
    std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (!item.empty()) out.insert(item);
    at = comma == std::string::npos ? s.size() : comma + 1;
  }
  return out;
}

}  // namespace

// The options are copied into first_ before they are moved away below; openCompany uses that copy
// as the template for further companies.
TallySim::TallySim(CompanyOptions opts) : first_(opts), svr_(std::make_unique<httplib::Server>()) {
  companies_.push_back(std::make_unique<Company>(std::move(opts)));
  open_ = companies_.front().get();
  // A request held by a fault blocks its worker thread, so the pool needs spare threads to take
  // the admin call that releases it.
  svr_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  routes();
}

// The lock covers only reading the pointer. The reference stays good afterwards because companies
// live behind unique_ptr, so growth of the list does not move them.
Company& TallySim::company() {
  std::lock_guard lock(mu_);
  return *open_;
}

Company* TallySim::loaded(const std::string& name) {
  std::lock_guard lock(mu_);
  for (const auto& c : companies_) {
    if (lower(c->name()) == lower(name)) return c.get();
  }
  return nullptr;
}

// Makes `name` the open company, generating it if it is not loaded yet. For a loaded one the seed
// is ignored and its vouchers and edits stay as they are.
Company& TallySim::openCompany(const std::string& name, uint64_t seed) {
  Company* c = loaded(name);
  if (c == nullptr) {
    CompanyOptions opts = first_;
    opts.name = name;
    opts.seed = seed;
    // Generated before the lock is taken, so requests that need mu_ do not wait for it.
    auto made = std::make_unique<Company>(std::move(opts));
    std::lock_guard lock(mu_);
    c = companies_.emplace_back(std::move(made)).get();
  }
  std::lock_guard lock(mu_);
  open_ = c;
  return *c;
}

TallySim::~TallySim() { stop(); }

// Binds on the caller's thread so that a failure can be reported as an empty string, and only then
// starts the accepting thread. It returns once the server is running, so the URL can be used at
// once.
std::string TallySim::start(const std::string& host, int port) {
  if (port == 0) {
    port_ = svr_->bind_to_any_port(host);
  } else {
    port_ = svr_->bind_to_port(host, port) ? port : -1;
  }
  if (port_ <= 0) return {};
  thread_ = std::thread([this] { svr_->listen_after_bind(); });
  while (!svr_->is_running()) std::this_thread::sleep_for(milliseconds(1));
  return fmt::format("http://{}:{}", host, port_);
}

// Unlike start, this blocks the calling thread while the server runs.
bool TallySim::listen(const std::string& host, int port) {
  port_ = port;
  return svr_->listen(host, port);
}

// The flag and the notify come first: they free requests waiting in hold, which could otherwise
// keep their workers, and so the join, waiting until their limit. A repeated call finds no thread
// left to join, so the destructor may follow an explicit stop.
void TallySim::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  svr_->stop();
  if (thread_.joinable()) thread_.join();
}

// Replaces the whole set of faults and restarts the strike count. The notify makes held requests
// test their condition again, so clearing a fault releases them early.
void TallySim::setFaults(Faults f) {
  {
    std::lock_guard lock(mu_);
    faults_ = std::move(f);
    faulted_ = 0;
  }
  cv_.notify_all();
}

Faults TallySim::faults() const {
  std::lock_guard lock(mu_);
  return faults_;
}

// Decides whether the export faults hit this request and counts the hit, so it must be called once
// per export. An empty collection list matches any id, and a count of 0 means no limit; with a
// count of 2, the first two matching exports are hit and the third is not.
bool TallySim::strikes(const std::string& id) {
  std::lock_guard lock(mu_);
  if (!faults_.collections.empty() && !faults_.collections.contains(id)) return false;
  if (faults_.count > 0 && faulted_ >= faults_.count) return false;
  ++faulted_;
  return true;
}

// Keeps the request waiting while `pred` is true of the current faults, for at most `limit`. The
// result is false only when the simulator is stopping; a timeout and a cleared fault both return
// true, so the caller carries on. `pred` runs with mu_ locked and must look only at the faults it
// is given.
template <class Pred>
bool TallySim::hold(Pred pred, milliseconds limit) {
  std::unique_lock lock(mu_);
  if (stopping_ || !pred(faults_)) return !stopping_;
  ++held_;
  cv_.wait_for(lock, limit, [&] { return stopping_ || !pred(faults_); });
  --held_;
  return !stopping_;
}

int TallySim::held() const {
  std::lock_guard lock(mu_);
  return held_;
}

void TallySim::routes() {
  httplib::Server& s = *svr_;
  using H = void (TallySim::*)(const httplib::Request&, httplib::Response&);
  auto on = [this](H h) {
    return [this, h](const httplib::Request& req, httplib::Response& res) { (this->*h)(req, res); };
  };
  s.Get("/", on(&TallySim::greet));
  s.Post("/", on(&TallySim::answer));
  s.Post("/__admin/fault", on(&TallySim::adminFault));
  s.Post("/__admin/edit", on(&TallySim::adminEdit));
  s.Post("/__admin/company", on(&TallySim::adminCompany));
  s.Get("/__admin/state", on(&TallySim::adminState));
  s.Get("/__admin/vouchers", on(&TallySim::adminVouchers));
}

void TallySim::greet(const httplib::Request& /*req*/, httplib::Response& res) {
  if (!hold([](const Faults& f) { return f.has("dialog"); }, minutes(30))) return;
  if (faults().has("not_tally")) {
    res.set_content("<html><body><h1>It works!</h1></body></html>", "text/html");
    return;
  }
  res.set_content(std::string(kGreeting), "text/xml");
}

void TallySim::answer(const httplib::Request& req, httplib::Response& res) {
  if (!hold([](const Faults& f) { return f.has("dialog"); }, minutes(30))) return;
  // Copied after the wait, so faults changed during it count, while the rest of the request works
  // from one unchanging set.
  Faults f = faults();
  if (f.has("not_tally")) {
    res.status = 404;
    res.set_content("<html><body><h1>Not Found</h1></body></html>", "text/html");
    return;
  }
  // UTF-16 is the default: a Content-Type that is absent or names no UTF-8 charset gets it, and
  // the utf16 fault forces it even on a request that asks for UTF-8.
  Reply reply{res,
              f.has("utf16") || lower(req.get_header_value("Content-Type")).find("charset=utf-8") ==
                                    std::string::npos};
  auto env = parseEnvelope(req.body);
  if (!env || f.has("unknown")) return reply.send(kUnknown);
  std::string kind = lower(env->get("HEADER/TYPE"));
  std::string id = env->get("HEADER/ID");
  if (kind == "function") {
    if (id != "$$CurrentCompany") return reply.send(kUnknown);
    std::string answer =
        "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n "
        "</HEADER>\r\n <BODY>\r\n"
        "  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <RESULT TYPE=\"String\">";
    if (!f.has("no_company")) appendEscaped(answer, company().name());
    answer += "</RESULT>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
    reply.send(answer);
    return;
  }
  if (kind != "collection") return reply.send(kUnknown);
  exportCollection(*env, id, std::move(f), res, reply.utf16);
}

void TallySim::exportCollection(const Envelope& env, const std::string& id, Faults f,
                                httplib::Response& res, bool utf16) {
  Reply reply{res, utf16};
  // The export proper: company, then faults that come before the answer.
  std::string named = env.get("STATICVARIABLES/SVCURRENTCOMPANY");
  // Without a name the open company answers; a named one needs only to be loaded, not open.
  const Company* found = named.empty() ? &company() : loaded(named);
  if (f.has("no_company") || found == nullptr) {
    std::string msg = "<ENVELOPE>\r\n <LINEERROR>Could not set 'SVCurrentCompany' to '";
    appendEscaped(msg, named);
    msg += "'</LINEERROR>\r\n</ENVELOPE>\r\n";
    reply.send(msg);
    return;
  }
  const Company& c = *found;
  // The company's voucher alteration counter, as a one-object collection: a
  // query of the company, not an export, so the export faults pass it by.
  if (id == "TxAlterCounter") {
    std::string answer =
        "<ENVELOPE>\r\n <BODY>\r\n  <DATA>\r\n   <COLLECTION>\r\n    <COMPANY NAME=\"";
    appendEscaped(answer, c.name());
    answer += "\">\r\n     <ALTVCHID TYPE=\"Number\"> " + std::to_string(c.lastAlterId()) +
              "</ALTVCHID>\r\n    </COMPANY>\r\n   </COLLECTION>\r\n  </DATA>\r\n "
              "</BODY>\r\n</ENVELOPE>\r\n";
    reply.send(answer);
    return;
  }

  // Only these modes are limited by count and collection, and they are erased from this request's
  // copy alone. Others, such as no_sweep, apply regardless. Coming after the counter query, the
  // strike is not used up by clients that poll the counter.
  if (!strikes(id)) {
    for (const char* m : {"slow", "drop", "lineerror", "http_error", "trickle"}) f.modes.erase(m);
  }
  // Only delays: once the time is up or the mode is cleared, the request goes on to the faults
  // below, so slow can be combined with them.
  if (f.has("slow") &&
      !hold([](const Faults& g) { return g.has("slow"); }, milliseconds(f.delayMs)))
    return;
  if (f.has("http_error")) {
    res.status = f.status;
    reply.send("<RESPONSE>Internal error</RESPONSE>");
    return;
  }
  if (f.has("lineerror")) {
    // Leading spaces push the error further into the answer; a negative offset counts as 0. The
    // offset is in characters: 10 in UTF-16 puts the envelope at byte 22, after the 2-byte mark
    // and 20 bytes of spaces.
    std::string msg(static_cast<size_t>(std::max(0LL, f.lineErrorOffset)), ' ');
    msg += "<ENVELOPE><LINEERROR>Simulated refusal of the request</LINEERROR></ENVELOPE>";
    reply.send(msg);
    return;
  }
  // Builds without the alter-ID filter refuse it in one of two ways.
  if (id == "TxEditedVouchers" && f.has("no_sweep")) return reply.send(kUnknown);
  if (id == "TxEditedVouchers" && f.has("no_sweep_lineerror")) {
    reply.send(
        "<ENVELOPE><LINEERROR>Could not find Report 'TxEditedVouchers'!</LINEERROR></ENVELOPE>");
    return;
  }
  // Shared ownership, because the content provider below outlives this handler and keeps its own
  // copy of the pointer.
  auto producer = std::make_shared<Producer>(c, utf16, [this] {
    std::lock_guard lock(mu_);
    return stopping_;
  });
  if (!fillExport(*producer, c, env, id)) return reply.send(kUnknown);
  if (f.has("drop")) producer->dropAfter(f.dropAfter);
  if (f.has("trickle")) {
    // Switching trickle off lets the rest of the export run at full speed.
    producer->trickle([this, delay = milliseconds(f.delayMs)] {
      // Once trickle is cleared hold returns true at once, so later batches follow without a
      // pause.
      return hold([](const Faults& g) { return g.has("trickle"); }, delay);
    });
  }
  // Counted only after fillExport has accepted the request; the release callback takes the count
  // back whether the export succeeded or broke off.
  ++exporting_;
  res.set_chunked_content_provider(
      reply.type(), [producer](size_t, httplib::DataSink& sink) { return producer->next(sink); },
      [this](bool) { --exporting_; });
}

// Loads the producer with the collection named by `id`. False means an unknown id or an
// edited-vouchers request without a usable filter, and the caller then answers as to an unknown
// request.
bool TallySim::fillExport(Producer& producer, const Company& c, const Envelope& env,
                          const std::string& id) {
  // A missing or malformed date falls back to the first or last voucher's date. This and the
  // searches below rely on the vouchers being in date order.
  Date from = parseDate(env.get("STATICVARIABLES/SVFROMDATE"))
                  .value_or(c.vouchers().empty() ? Date{} : c.vouchers().front().date);
  Date to = parseDate(env.get("STATICVARIABLES/SVTODATE"))
                .value_or(c.vouchers().empty() ? Date{} : c.vouchers().back().date);
  if (id == "TxDayBook" || id == "TxEditedVouchers") {
    std::optional<int64_t> minAlter;
    if (id == "TxEditedVouchers") {
      // The parser has already decoded an escaped ">", so "$AlterID > 500" gives a minimum of 500.
      std::string formula = env.get("TDLMESSAGE/SYSTEM");
      size_t gt = formula.find('>');
      if (formula.find("$AlterID") == std::string::npos || gt == std::string::npos) return false;
      minAlter = std::strtoll(formula.c_str() + gt + 1, nullptr, 10);
    }
    const auto& vs = c.vouchers();
    auto lo = std::ranges::lower_bound(vs, from, {}, &Voucher::date);
    auto hi = std::ranges::upper_bound(vs, to, {}, &Voucher::date);
    size_t l = static_cast<size_t>(lo - vs.begin());
    // If `from` lies after `to`, the upper bound can come before the lower one; the max makes that
    // an empty range.
    producer.vouchers(l, std::max(l, static_cast<size_t>(hi - vs.begin())), from, to, minAlter);
  } else if (id == "TxDebtors" || id == "TxLedgers") {
    // Shared with the writer, which runs after this function has returned.
    auto bal = std::make_shared<std::vector<int64_t>>(c.closingBalances(to));
    bool debtorsOnly = id == "TxDebtors";
    producer.items(c.ledgers().size(), [&c, bal, debtorsOnly](std::string& out, size_t i) {
      if (debtorsOnly && !inGroup(c, c.ledgers()[i].parent, "Sundry Debtors")) return;
      c.writeLedger(out, i, (*bal)[i]);
    });
  } else if (id == "TxBills") {
    std::string body;
    for (const Company::Bill& b : c.openBills(to)) c.writeBill(body, b);
    producer.whole(std::move(body));
  } else if (id == "TxGroups") {
    std::vector<int64_t> bal = c.closingBalances(to);
    std::string body;
    for (const Group& g : c.groups()) {
      int64_t sum = 0;
      for (size_t i = 0; i < c.ledgers().size(); ++i) {
        // inGroup also matches through parents, so a ledger's balance counts in its own group and
        // again in the groups above it.
        if (inGroup(c, c.ledgers()[i].parent, g.name)) sum += bal[i];
      }
      Company::writeGroup(body, g, sum);
    }
    producer.whole(std::move(body));
  } else {
    return false;
  }
  return true;
}

void TallySim::adminFault(const httplib::Request& req, httplib::Response& res) {
  auto j = jsonBody(req, res);
  if (!j) return;
  // Starts from the defaults, so fields left out of the body are reset rather than kept, and a
  // body of {} clears the faults just as "none" does.
  Faults f;
  f.modes = commaList(j->value("mode", ""));
  f.modes.erase("none");
  f.delayMs = j->value("delayMs", f.delayMs);
  f.dropAfter = j->value("dropAfter", f.dropAfter);
  f.lineErrorOffset = j->value("lineErrorOffset", f.lineErrorOffset);
  f.status = j->value("status", f.status);
  f.count = j->value("count", f.count);
  f.collections = commaList(j->value("collections", ""));
  setFaults(f);
  res.set_content(nlohmann::json{{"modes", f.modes}}.dump(), "application/json");
}

void TallySim::adminEdit(const httplib::Request& req, httplib::Response& res) {
  auto j = jsonBody(req, res);
  if (!j) return;
  EditRequest er;
  er.count = j->value("count", 1);
  std::string bad;
  // A key that is absent leaves the field unset; one that is present but not a valid date puts its
  // name in `bad`, which is checked before anything is edited.
  auto date = [&](const char* key) -> std::optional<Date> {
    if (!j->contains(key)) return std::nullopt;
    const auto& v = (*j)[key];
    auto d = v.is_string() ? parseDate(isoToTally(v.get<std::string>())) : std::nullopt;
    if (!d) bad = key;
    return d;
  };
  er.from = date("from");
  er.to = date("to");
  er.backdateTo = date("backdateTo");
  if (!bad.empty()) {
    res.status = 400;
    res.set_content(bad + " must be a date as yyyy-mm-dd", "text/plain");
    return;
  }
  nlohmann::json edited = nlohmann::json::array();
  // Taken once, so the edit and the report concern the same company even if another is opened
  // meanwhile.
  Company& c = company();
  std::vector<size_t> changed = c.edit(er);
  auto edits = c.edits();
  for (size_t i : changed) {
    const Voucher& v = c.vouchers()[i];
    Date d = edits[i].date.value_or(v.date);
    edited.push_back(
        {{"guid", c.guid(v.masterId)}, {"alterId", c.alterId(i)}, {"date", tallyDate(d)}});
  }
  res.set_content(nlohmann::json{{"edited", edited}, {"lastAlterId", c.lastAlterId()}}.dump(),
                  "application/json");
}

void TallySim::adminCompany(const httplib::Request& req, httplib::Response& res) {
  auto j = jsonBody(req, res);
  if (!j) return;
  std::string name = j->value("name", "");
  if (name.empty()) {
    res.status = 400;
    res.set_content("name must be a company name", "text/plain");
    return;
  }
  // Without a seed the new company gets the first one's plus 1, so it is generated from a
  // different seed.
  const Company& c = openCompany(name, j->value("seed", first_.seed + 1));
  res.set_content(nlohmann::json{{"company", c.name()},
                                 {"vouchers", c.vouchers().size()},
                                 {"lastAlterId", c.lastAlterId()}}
                      .dump(),
                  "application/json");
}

void TallySim::adminState(const httplib::Request& /*req*/, httplib::Response& res) {
  Faults f = faults();
  const Company& c = company();
  nlohmann::json j{{"company", c.name()},
                   {"vouchers", c.vouchers().size()},
                   {"lastAlterId", c.lastAlterId()},
                   {"from", c.vouchers().empty() ? "" : tallyDate(c.vouchers().front().date)},
                   {"to", c.vouchers().empty() ? "" : tallyDate(c.vouchers().back().date)},
                   {"modes", f.modes},
                   {"held", held()},
                   {"exporting", exporting()}};
  res.set_content(j.dump(), "application/json");
}

void TallySim::adminVouchers(const httplib::Request& /*req*/, httplib::Response& res) {
  const Company& c = company();
  auto edits = c.edits();
  nlohmann::json list = nlohmann::json::array();
  for (size_t i = 0; i < c.vouchers().size(); ++i) {
    const Voucher& v = c.vouchers()[i];
    auto e = edits.find(i);
    // The date a back-dated voucher now carries, or else its original one; the list itself stays
    // in the original order.
    Date d = e == edits.end() ? v.date : e->second.date.value_or(v.date);
    year_month_day ymd{d};
    list.push_back({{"guid", c.guid(v.masterId)},
                    {"date", fmt::format("{:04d}-{:02d}-{:02d}", static_cast<int>(ymd.year()),
                                         static_cast<unsigned>(ymd.month()),
                                         static_cast<unsigned>(ymd.day()))},
                    {"type", voucherTypeName(v.type)},
                    {"alterId", c.alterId(i)}});
  }
  res.set_content(nlohmann::json{{"vouchers", list}}.dump(), "application/json");
}

}  // namespace tavrix::sim
