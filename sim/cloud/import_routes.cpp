// Routes of the import and receivables side: Day Book uploads, job
// events and polling, history, flags, CSV files, refetch acknowledgements,
// the receivables ingest endpoints and run reports, and their admin
// switches.
#include <zlib.h>

#include <array>
#include <chrono>
#include <thread>

#include "base/text.h"
#include "sim/cloud/accounts.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/cloud/companies.h"
#include "sim/cloud/respond.h"

namespace tavrix::cloudsim {

namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// One idle step of a stream waits this long in waitChange; after it nextEvent is called again and
// looks at whether the server is still running.
constexpr auto kStreamPoll = std::chrono::milliseconds(250);
constexpr int kHeartbeatPolls = 20;  // a comment line every 5 s keeps idle streams honest
// How long a throttled upload's "100 Continue" may wait, in steps.
constexpr auto kContinueStep = std::chrono::milliseconds(20);
// 75 steps of 20 ms make 1.5 s, so a limit that is not lifted delays the "100 Continue" but cannot
// hold it back for good.
constexpr int kContinueWaitSteps = 75;

// Reads a body to its end, discarding it, so the sender sees the answer.
void drain(const httplib::ContentReader& content) {
  // Returning true asks for the next block; false would break the reading off. Callers have
  // already written their answer into the response.
  content([](const char*, size_t) { return true; });
}

// Holds the reading of an upload back until `bytes` are due at the rate
// given (bytes a second), asking again every few milliseconds so a lifted
// limit takes effect at once.
template <class Rate>
void throttle(std::chrono::steady_clock::time_point start, int64_t bytes, const Rate& rate) {
  using namespace std::chrono;
  // The due time is worked out afresh from start in each round. At 500 bytes a second 1000 bytes
  // are due 2 s after start; when the rate is raised to 1000 during the wait, they are due after 1
  // s.
  for (;;) {
    int64_t r = rate();
    // Zero or less means no limit, and leaving here also keeps the division below away from zero.
    if (r <= 0) return;
    auto due = start + duration_cast<steady_clock::duration>(
                           duration<double>(static_cast<double>(bytes) / static_cast<double>(r)));
    auto now = steady_clock::now();
    if (now >= due) return;
    // The sleep is cut to 20 ms even when the due time is far off, so that rate() is asked again
    // soon.
    std::this_thread::sleep_for(std::min<steady_clock::duration>(due - now, milliseconds(20)));
  }
}

// Inflates a gzip (or zlib) body as it arrives. The simulator does this
// itself rather than the server library, so the bytes of the wire are seen.
class Inflater {
 public:
  // 15 is the largest window zlib knows; adding 32 makes it tell a gzip header from a zlib header
  // by itself.
  Inflater() { ok_ = inflateInit2(&z_, 15 + 32) == Z_OK; }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Passes what data unpacks to out; false once the data is not gzip.
  template <class Out>
  bool feed(const char* data, size_t n, const Out& out) {
    // zlib's input pointer is not const, but inflate only reads from it. The position in the
    // packed stream stays in z_ between calls, so the body may be split into blocks at any byte.
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(n);
    // A small block can unpack to far more than buf_ holds, so inflate runs again with an emptied
    // buffer while input remains. Once the stream has ended, further input is ignored and feed
    // goes on returning true.
    while (ok_ && !ended_ && z_.avail_in > 0) {
      z_.next_out = reinterpret_cast<Bytef*>(buf_.data());
      z_.avail_out = static_cast<uInt>(buf_.size());
      int rc = inflate(&z_, Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible with the input and space at hand; it
      // is not a sign of damaged data. Other errors clear ok_ for good, and later calls return
      // false at once.
      ok_ = rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR;
      ended_ = rc == Z_STREAM_END;
      // The next round overwrites buf_, so out has to use or copy the bytes before it returns.
      if (size_t have = buf_.size() - z_.avail_out; ok_ && have > 0) out(buf_.data(), have);
    }
    return ok_;
  }

 private:
  z_stream z_{};
  std::array<char, size_t{64} * 1024> buf_{};
  bool ok_ = false;
  bool ended_ = false;
};

}  // namespace

// Handlers of all routes registered below, sharing one object that holds only references: what
// changes lives in CloudSim, Imports and Store, which must outlive it. The /api handlers first
// turn the session into an organisation with orgOf and pass it on with each lookup, so an id is
// looked up within that organisation. Helpers that return nullopt have already written the answer,
// and the handler then just returns. Results are often nested: the outer error means an internal
// failure, an empty or false inner value a 404.
class CloudSim::ImportRoutes {
 public:
  // Dereferences the simulator's store and imports, so both must exist before the routes are
  // installed.
  ImportRoutes(CloudSim& sim, httplib::Server& svr)
      : sim_(sim), svr_(svr), store_(*sim.store_), imports_(*sim.imports_) {}

  // A slow line is slow to answer "100 Continue" too: the sender holds its
  // body back meanwhile, as over a real link, instead of handing it all to
  // the local socket buffers at once.
  int expectContinue(const Req& req, Res& /*res*/) {
    // Only Day Book uploads are held back; any other request is told to go on at once.
    if (req.path != "/api/org/tally/day-book/import") return 100;
    // Either limit holds the answer back. When both are lifted, the wait ends at the next step.
    for (int i = 0; i < kContinueWaitSteps &&
                    (imports_.faults().uploadBytesPerSec > 0 || sim_.uploadKbps_ > 0);
         i++) {
      std::this_thread::sleep_for(kContinueStep);
    }
    // Also reached with a limit still set: the upload is then let in, and throttle() paces its
    // body.
    return 100;
  }

  // --- Day Book upload ---

  void upload(const Req& req, Res& res, const httplib::ContentReader& content) {
    auto org = orgOf(req, res);
    auto company = org ? companyOf(req, res, *org) : std::nullopt;
    // Empty when orgOf or companyOf has refused the request and filled in res.
    if (!company) return drain(content);
    // Taken after the session and company checks, so a request refused by those does not use up a
    // counted fault.
    std::string fault = imports_.takeUploadFault();
    // Read once for this upload, unlike the rates below, which are asked for again while the body
    // is being read.
    int delay = imports_.faults().uploadDelayMs;
    ++sim_.uploading_;
    // Takes the upload off the count on each way out of this method, the early returns included.
    struct Done {
      std::atomic<int>& n;
      ~Done() { --n; }
    } done{sim_.uploading_};

    // The size limit is fixed here for the reader; a change made during the upload does not alter
    // what it accepts.
    UploadReader upload(sim_.maxUploadBytes_.load());
    auto began = std::chrono::steady_clock::now();
    // Receives plain bytes, whether they came packed or not. This limit counts unpacked bytes,
    // while the one further down counts the bytes of the wire; both measure from the same start,
    // and the slower one decides.
    auto unpacked = [&](const char* d, size_t n) {
      upload.feed(d, n);
      throttle(began, upload.bytes(), [&] { return imports_.faults().uploadBytesPerSec; });
    };
    std::optional<Inflater> gunzip;
    if (equalFold(req.get_header_value("Content-Encoding"), "gzip")) {
      // The request is the server's own, not const: dropping the header
      // leaves the body packed for the inflater below.
      auto& headers = const_cast<httplib::Headers&>(req.headers);
      // Has to happen before content() is called, because the library looks at this header to
      // decide whether to unpack.
      headers.erase("Content-Encoding");
      gunzip.emplace();
    }
    int64_t wire = 0;
    bool read = content([&](const char* d, size_t n) {
      wire += static_cast<int64_t>(n);
      // A plain body always yields true through the comma expression, so only the inflater can
      // break the reading off, which makes content() return false.
      bool ok = gunzip ? gunzip->feed(d, n, unpacked) : (unpacked(d, n), true);
      // Kilobits a second become bytes a second: 8 gives 8 * 1000 / 8 = 1000, and 1 gives 125.
      throttle(began, wire, [&] { return sim_.uploadKbps_.load() * 1000 / 8; });
      return ok;
    });
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    // Simulated refusals come after the body has been read, so the sender has done all its work,
    // yet nothing is stored because accept() is not reached.
    if (fault == "503")
      return sendError(res, 503, "Service temporarily unavailable", "SERVICE_UNAVAILABLE");
    // Checked before the gzip and XML errors, so an oversized file gets 413 and is not counted in
    // refusedUploads_.
    if (fault == "413" || upload.tooLarge()) {
      sendError(res, 413,
                fmt::format("File too large: this server accepts Day Book files up to {} bytes",
                            sim_.maxUploadBytes_.load()),
                "PAYLOAD_TOO_LARGE");
      return;
    }
    if (!read) {
      ++sim_.refusedUploads_;
      sendError(res, 400, "Upload refused: the body is not valid gzip data", "INVALID_GZIP");
      return;
    }
    // The results of feed() are not looked at above, so bad XML is reported here, including a
    // document that stops before its closing tags.
    if (auto st = upload.finish(); !st) {
      ++sim_.refusedUploads_;
      sendError(res, 400, "Upload refused: " + st.error().text(), "INVALID_XML");
      return;
    }
    Imports::NewUpload u;
    u.organizationId = *org;
    u.companyId = company->id;
    u.fileName = req.get_param_value("fileName");
    // Only a missing parameter becomes "web"; one that is present but empty stays empty.
    u.source = req.has_param("source") ? req.get_param_value("source") : "web";
    u.runId = req.get_param_value("runId");
    // Only the exact word "true" forces; "1" or "True" does not.
    u.force = req.get_param_value("force") == "true";
    u.hash = upload.hash();
    u.vouchers = upload.takeVouchers();
    // accept() also decides whether the file is a repeat. New and reused jobs are both answered
    // with 202, and the client tells them apart by the data.
    auto start = imports_.accept(std::move(u));
    if (!start) return sendInternal(res, start.error());
    sendJSON(res, 202, {{"data", *start}});
  }

  // --- following a job ---

  void events(const Req& req, Res& res) {
    auto org = orgOf(req, res);
    if (!org) return;
    std::string id = req.matches[1];
    // Taken once for each stream request and then kept for its whole life, so a fault applies to a
    // stream and not to single events. It is taken before the job is looked up, so a request for
    // an unknown id uses one as well.
    auto fault = imports_.takeStreamFault();
    if (fault && fault->first == "404") return sendError(res, 404, "Import not found", "NOT_FOUND");
    auto j = imports_.job(*org, id);
    if (!j) return sendInternal(res, j.error());
    if (!*j) return sendError(res, 404, "Import not found", "NOT_FOUND");

    res.set_header("Cache-Control", "no-cache");
    auto st = std::make_shared<StreamState>();
    ++sim_.streaming_;
    // The provider runs after this method has returned, so org, id and fault are captured by value
    // and the state sits behind a shared pointer. The last callback runs when the stream is
    // released, however it ended, and balances the increment above.
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, org = *org, id, fault, st](size_t, httplib::DataSink& sink) {
          return nextEvent(org, id, fault, *st, sink);
        },
        [this](bool) { --sim_.streaming_; });
  }

  void job(const Req& req, Res& res) {
    auto org = orgOf(req, res);
    if (!org) return;
    // Gives one snapshot, the same job data that a stream event carries, so a client can go on by
    // polling when streams fail.
    auto j = imports_.job(*org, req.matches[1]);
    if (!j) return sendInternal(res, j.error());
    if (!*j) return sendError(res, 404, "Import not found", "NOT_FOUND");
    sendJSON(res, 200, {{"data", **j}});
  }

  // --- history, flags, CSV files, refetch ---

  void list(const Req& req, Res& res) {
    auto org = orgOf(req, res);
    if (!org) return;
    // A missing companyId arrives as an empty string and is passed on as such.
    auto list = imports_.list(*org, req.get_param_value("companyId"),
                              req.get_param_value("ongoing") == "true");
    if (!list) return sendInternal(res, list.error());
    sendJSON(res, 200, {{"data", *list}});
  }

  void dismissFlag(const Req& req, Res& res) {
    auto org = orgOf(req, res);
    if (!org) return;
    auto found = imports_.dismissFlag(*org, req.matches[1]);
    if (!found) return sendInternal(res, found.error());
    if (!*found) return sendError(res, 404, "Import not found", "NOT_FOUND");
    sendJSON(res, 200, {{"data", {{"ok", true}}}});
  }

  void csv(const Req& req, Res& res) {
    auto org = orgOf(req, res);
    if (!org) return;
    std::string kind = req.matches[2];
    // The route lets any name ending in .csv through. This check comes before the name is used for
    // the lookup and in the file name of the header.
    if (kind != "missing-parties" && kind != "report")
      return sendError(res, 404, "Unknown file", "NOT_FOUND");
    auto csv = imports_.csv(*org, req.matches[1], kind);
    if (!csv) return sendInternal(res, csv.error());
    // The value is either the file or an Error of its own; this one becomes a 404 with its text,
    // while a failed Result above is an internal error.
    if (const Error* e = std::get_if<Error>(&*csv))
      return sendError(res, 404, e->text(), "NOT_FOUND");
    res.set_header("Content-Disposition", fmt::format("attachment; filename=\"{}.csv\"", kind));
    res.set_content(std::get<std::string>(*csv), "text/csv; charset=utf-8");
  }

  void refetchDone(const Req& req, Res& res) {
    auto org = orgOf(req, res);
    if (!org) return;
    auto found = imports_.markRefetchDone(*org, req.matches[1]);
    if (!found) return sendInternal(res, found.error());
    if (!*found) return sendError(res, 404, "Refetch request not found", "NOT_FOUND");
    sendJSON(res, 200, {{"data", {{"ok", true}}}});
  }

  // --- receivables ---

  void debtorLedgers(const Req& req, Res& res, const httplib::ContentReader& c) {
    // Without the parameter the ledgers are stored under "debtors". The callback below runs only
    // once ingest() has parsed the whole body.
    std::string collection = req.get_param_value("collection");
    ingest(req, res, c, "LEDGER",
           [&](const std::string& company, const std::vector<TallyObject>& objs) {
             return sim_.receivables_->ingestLedgers(
                 company, collection.empty() ? "debtors" : collection, objs);
           });
  }
  void billsOutstanding(const Req& req, Res& res, const httplib::ContentReader& c) {
    ingest(req, res, c, "BILLS",
           [&](const std::string& company, const std::vector<TallyObject>& objs) {
             return sim_.receivables_->ingestBills(company, objs);
           });
  }
  void debtorGroups(const Req& req, Res& res, const httplib::ContentReader& c) {
    ingest(req, res, c, "GROUP",
           [&](const std::string& company, const std::vector<TallyObject>& objs) {
             return sim_.receivables_->ingestGroups(company, objs);
           });
  }

  void runReport(const Req& req, Res& res) {
    auto org = orgOf(req, res);
    if (!org) return;
    auto j = parseJSON(req.body);
    if (!j || !j->is_object())
      return sendError(res, 400, "request body must be a JSON object", "VALIDATION_ERROR");
    std::string companyId;
    std::string runId;
    std::string phase;
    JsonFields f(*j, "report");
    f.str("companyId", companyId);
    f.str("runId", runId);
    f.str("phase", phase);
    // status() gathers the errors of the three reads above, so a field of the wrong type is
    // refused together with an empty one.
    if (!f.status() || companyId.empty() || runId.empty() ||
        (phase != "start" && phase != "finish")) {
      sendError(res, 400, "companyId, runId and a phase of start or finish are required",
                "VALIDATION_ERROR");
      return;
    }
    auto c = findCompany(store_, *org, companyId);
    if (!c) return sendInternal(res, c.error());
    if (!*c) return sendError(res, 404, "Company not found", "NOT_FOUND");
    // The whole document is saved, so fields other than the three checked here are kept too. The
    // company has been found in the caller's organisation by now.
    if (auto st = sim_.receivables_->saveReport(companyId, *j); !st)
      return sendInternal(res, st.error());
    sendJSON(res, 200, {{"data", {{"ok", true}}}});
  }

  // --- admin ---

  void setImportFaults(const Req& req, Res& res) {
    auto j = parseJSON(req.body);
    if (!j || !j->is_object()) return sendError(res, 400, "request body must be a JSON object");
    // Starts from the defaults, so a field left out goes back to its default and does not keep the
    // earlier value; posting {} lifts all the faults.
    ImportFaults f;
    JsonFields in(*j, "ImportFaults");
    in.str("stream", f.stream);
    in.integer("dropAfter", f.dropAfter);
    in.integer("streamCount", f.streamCount);
    in.str("upload", f.upload);
    in.integer("uploadCount", f.uploadCount);
    in.integer("uploadDelayMs", f.uploadDelayMs);
    in.integer("uploadBytesPerSec", f.uploadBytesPerSec);
    in.boolean("failJobs", f.failJobs);
    if (!in.status()) return sendError(res, 400, in.status().error().text());
    if (f.stream == "none") f.stream.clear();
    if (f.upload == "none") f.upload.clear();
    if (!f.stream.empty() && f.stream != "drop" && f.stream != "404" && f.stream != "end") {
      sendError(res, 400, "stream must be drop, 404, end or none");
      return;
    }
    if (!f.upload.empty() && f.upload != "503" && f.upload != "413")
      return sendError(res, 400, "upload must be 503, 413 or none");
    // Reached only when every check has passed, so a refused request leaves the faults in force as
    // they were.
    imports_.setFaults(f);
    sendJSON(res, 200, {{"ok", true}});
  }

  void setUploadKbps(const Req& req, Res& res) {
    auto j = parseJSON(req.body);
    if (!j || !j->is_object()) return sendError(res, 400, "request body must be a JSON object");
    // Starts below the valid range so that a missing field is refused, while an explicit 0 is
    // accepted and lifts the limit.
    int64_t kbps = -1;
    JsonFields in(*j, "uploadKbps");
    in.integer("kbps", kbps);
    if (!in.status() || kbps < 0) return sendError(res, 400, "kbps must be 0 or a positive number");
    sim_.setUploadKbps(kbps);
    sendJSON(res, 200, {{"ok", true}});
  }

  void setUploadLimit(const Req& req, Res& res) {
    auto j = parseJSON(req.body);
    if (!j || !j->is_object()) return sendError(res, 400, "request body must be a JSON object");
    // Zero is not a valid limit here, so a missing field fails the check below.
    int64_t bytes = 0;
    JsonFields in(*j, "uploadLimit");
    in.integer("bytes", bytes);
    if (!in.status() || bytes <= 0) return sendError(res, 400, "bytes must be a positive number");
    sim_.setUploadLimit(bytes);
    sendJSON(res, 200, {{"ok", true}});
  }

  void setWorker(const Req& req, Res& res) {
    auto j = parseJSON(req.body);
    if (!j || !j->is_object()) return sendError(res, 400, "request body must be a JSON object");
    // Fields left out take these values: {"online": false} alone also sets the batch delay back to
    // 0.
    bool online = true;
    int delay = 0;
    JsonFields in(*j, "worker");
    in.boolean("online", online);
    in.integer("batchDelayMs", delay);
    if (!in.status()) return sendError(res, 400, in.status().error().text());
    imports_.setWorker(online, delay);
    sendJSON(res, 200, {{"ok", true}});
  }

  void setParties(const Req& req, Res& res) {
    auto j = parseJSON(req.body);
    if (!j || !j->is_object()) return sendError(res, 400, "request body must be a JSON object");
    std::vector<std::string> names;
    bool strict = true;
    // A missing or wrongly typed list leaves names empty and is not refused; entries that are not
    // strings are skipped.
    if (const json* list = findKey(*j, "names"); list != nullptr && list->is_array()) {
      for (const json& n : *list) {
        if (n.is_string()) names.push_back(n.get<std::string>());
      }
    }
    JsonFields(*j, "parties").boolean("strict", strict);
    if (auto st = imports_.setParties(req.matches[1], names, strict); !st)
      return sendInternal(res, st.error());
    sendJSON(res, 200, {{"ok", true}});
  }

  void companyVouchers(const Req& req, Res& res) {
    auto list = imports_.companyVouchers(req.matches[1]);
    if (!list) return sendInternal(res, list.error());
    sendJSON(res, 200, *list);
  }

  void activity(const Req& /*req*/, Res& res) {
    // Three separate atomic reads, so under load the numbers need not belong to the same instant.
    sendJSON(res, 200,
             {{"uploading", sim_.uploading_.load()},
              {"streaming", sim_.streaming_.load()},
              {"refusedUploads", sim_.refusedUploads_.load()}});
  }

  void allRunReports(const Req& req, Res& res) {
    auto list = sim_.receivables_->reports(req.get_param_value("companyId"));
    if (!list) return sendInternal(res, list.error());
    sendJSON(res, 200, {{"data", *list}});
  }

 private:
  struct StreamState {
    // Empty until the first event, so a new stream sends the current state at once without waiting
    // for a change.
    std::optional<uint64_t> sent;  // version last sent
    // Events written so far, compared with the number that comes with a "drop" or "end" fault.
    int events = 0;
    // Steps without a change over the life of the stream. An event does not reset it: after 15
    // idle steps, an event and 5 more idle steps a heartbeat is due.
    int idle = 0;
  };

  // One step of an event stream: the job's state when it changed, a
  // heartbeat when idle long enough; false ends the stream.
  bool nextEvent(const std::string& org, const std::string& id,
                 const std::optional<std::pair<std::string, int>>& fault, StreamState& st,
                 httplib::DataSink& sink) {
    // The library calls the provider again and again while the stream is open; without this check
    // an idle stream would go on after the server was told to stop.
    if (!svr_.is_running()) return false;
    // Read before the job itself. A change that falls between the two is sent now and once more in
    // the next step, but is never missed.
    uint64_t v = imports_.version(id);
    if (st.sent && *st.sent == v) {
      imports_.waitChange(id, v, kStreamPoll);
      // The idle count rises only when the wait brought no change. If it did, the next call finds
      // a new version and sends it.
      if (imports_.version(id) == v && ++st.idle % kHeartbeatPolls == 0) {
        // A line beginning with a colon is a comment in an event stream, which readers skip. 14 is
        // the length of the text with its two line ends.
        return sink.write(": keep-alive\n\n", 14);
      }
      return true;
    }
    st.sent = v;
    auto job = imports_.job(org, id);
    if (!job || !*job) return false;
    // Tested before writing, so with a count of 1 the first event goes out and the cut comes when
    // the job next changes. A count of 0 cuts before anything is sent.
    if (fault && fault->first == "drop" && st.events >= fault->second) return false;  // cut, no end
    std::string status = (**job)["status"].get<std::string>();
    bool terminal = status == "done" || status == "failed";
    // A failed job is also sent as "done", which means only that no more events follow; the status
    // in the data tells how it ended.
    std::string ev =
        fmt::format("event: {}\ndata: {}\n\n", terminal ? "done" : "progress", marshalJSON(**job));
    if (!sink.write(ev.data(), ev.size())) return false;
    st.events++;
    // done() closes the response properly, so under an "end" fault the client sees a complete
    // stream whose job may still be running. Returning false, as "drop" does, cuts the connection
    // without that ending.
    if (terminal || (fault && fault->first == "end" && st.events >= fault->second)) sink.done();
    return true;
  }

  // The session's organisation; sends 401 (or 500) and returns nullopt otherwise.
  std::optional<std::string> orgOf(const Req& req, Res& res) {
    auto s = lookupSession(store_, bearer(req));
    if (!s) {
      sendInternal(res, s.error());
      return std::nullopt;
    }
    if (!*s) {
      sendError(res, 401, "Unauthorized", "UNAUTHORIZED");
      return std::nullopt;
    }
    return (*s)->user.organizationId;
  }

  // The organisation's company named by the companyId parameter, or an answer.
  std::optional<CompanyRow> companyOf(const Req& req, Res& res, const std::string& org) {
    std::string id = req.get_param_value("companyId");
    if (id.empty()) {
      sendError(res, 400, "companyId is required", "VALIDATION_ERROR");
      return std::nullopt;
    }
    auto c = findCompany(store_, org, id);
    if (!c)
      sendInternal(res, c.error());
    else if (!*c)
      sendError(res, 404, "Company not found", "NOT_FOUND");
    // Folds both refusals into nullopt: a failed lookup, and a lookup that found nothing.
    return c ? *c : std::nullopt;
  }

  // Reads a gzip-compressed collection export and answers with run(objects).
  template <class Run>
  void ingest(const Req& req, Res& res, const httplib::ContentReader& content,
              const std::string& element, const Run& run) {
    auto org = orgOf(req, res);
    auto company = org ? companyOf(req, res, *org) : std::nullopt;
    if (!company) return drain(content);
    const int64_t limit = sim_.maxUploadBytes_.load();
    // The parser pushes what it reads into objects, which gathers the elements of the given name;
    // it is declared first because the parser refers to it.
    CollectionReader objects(element);
    TallyXmlParser parser(objects);
    std::optional<Error> err;
    int64_t bytes = 0;
    bool read = content([&](const char* d, size_t n) {
      // The Content-Encoding header is left in place here, unlike in upload(), so the library
      // unpacks and these are unpacked bytes.
      bytes += static_cast<int64_t>(n);
      // After an error or past the limit nothing more is parsed, but the body is still read to its
      // end so that the sender gets the answer.
      if (!err && bytes <= limit) {
        if (auto st = parser.feed(std::string_view(d, n)); !st) err = st.error();
      }
      return true;
    });
    // Must come before the XML checks: past the limit the parser has seen only part of the
    // document, and finish() would blame the XML.
    if (bytes > limit) return sendError(res, 413, "File too large", "PAYLOAD_TOO_LARGE");
    if (!read)
      return sendError(res, 400, "Upload refused: the body is not valid gzip data", "INVALID_GZIP");
    if (!err) {
      // Finds a document that ends too early, which no single feed() can tell.
      if (auto st = parser.finish(); !st) err = st.error();
    }
    if (err)
      return sendError(res, 400, "Upload refused: invalid XML: " + err->text(), "INVALID_XML");
    // Storing starts only after the whole document has parsed, so a refused body leaves nothing
    // behind.
    auto out = run(company->id, objects.objects);
    if (!out) return sendInternal(res, out.error());
    sendJSON(res, 200, {{"data", *out}});
  }

  CloudSim& sim_;
  httplib::Server& svr_;
  Store& store_;
  Imports& imports_;
};

void CloudSim::installImportRoutes(httplib::Server& svr) {
  // Each handler holds a copy of this pointer, so the object lives as long as the server keeps its
  // handlers.
  auto r = std::make_shared<ImportRoutes>(*this, svr);
  using Plain = void (ImportRoutes::*)(const Req&, Res&);
  using Reading = void (ImportRoutes::*)(const Req&, Res&, const httplib::ContentReader&);
  auto on = [r](Plain h) { return [r, h](const Req& req, Res& res) { ((*r).*h)(req, res); }; };
  // Handlers with a content reader get the body as it arrives; the plain kind would have it
  // collected in memory first.
  auto reading = [r](Reading h) {
    return [r, h](const Req& req, Res& res, const httplib::ContentReader& c) {
      ((*r).*h)(req, res, c);
    };
  };
  // The group takes exactly one path segment and becomes matches[1]. A pattern has to fit the
  // whole path, so this one alone does not catch the longer paths built on it below.
  const std::string job = R"(/api/org/tally/day-book/import/([^/]+))";
  svr.set_expect_100_continue_handler(
      [r](const Req& req, Res& res) { return r->expectContinue(req, res); });
  svr.Post("/api/org/tally/day-book/import", reading(&ImportRoutes::upload));
  svr.Get(job + "/events", on(&ImportRoutes::events));
  svr.Get(job, on(&ImportRoutes::job));
  svr.Get("/api/org/tally/day-book/imports", on(&ImportRoutes::list));
  svr.Post(job + "/dismiss-flag", on(&ImportRoutes::dismissFlag));
  // The file name without its extension becomes matches[2].
  svr.Get(job + R"(/([^/]+)\.csv)", on(&ImportRoutes::csv));
  svr.Post(R"(/api/org/tally/day-book/refetch/([^/]+)/done)", on(&ImportRoutes::refetchDone));
  svr.Post("/api/dso/ingest/debtor-ledgers", reading(&ImportRoutes::debtorLedgers));
  svr.Post("/api/dso/ingest/bills-outstanding", reading(&ImportRoutes::billsOutstanding));
  svr.Post("/api/dso/ingest/debtor-groups", reading(&ImportRoutes::debtorGroups));
  svr.Post("/api/dso/ingest/run-report", on(&ImportRoutes::runReport));
  svr.Post("/__admin/import-faults", on(&ImportRoutes::setImportFaults));
  svr.Post("/__admin/upload-limit", on(&ImportRoutes::setUploadLimit));
  svr.Post("/__admin/upload-kbps", on(&ImportRoutes::setUploadKbps));
  svr.Post("/__admin/worker", on(&ImportRoutes::setWorker));
  svr.Put(R"(/__admin/companies/([^/]+)/parties)", on(&ImportRoutes::setParties));
  svr.Get("/__admin/run-reports", on(&ImportRoutes::allRunReports));
  svr.Get(R"(/__admin/companies/([^/]+)/vouchers)", on(&ImportRoutes::companyVouchers));
  svr.Get("/__admin/activity", on(&ImportRoutes::activity));
}

}  // namespace tavrix::cloudsim
