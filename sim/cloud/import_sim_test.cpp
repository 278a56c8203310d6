// The import side of cloud-sim driven through the agent's own client.
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/text.h"
#include "cloudapi/client.h"
#include "sim/cloud/cloud_sim.h"
#include "sim/cloud/companies.h"

namespace tavrix::cloudsim {
namespace {

namespace fs = std::filesystem;
using cloudapi::APIError;
using cloudapi::ImportJob;

// One voucher for dayBook(), in the order used by the brace lists: guid, date as YYYYMMDD, type
// and party, then the alter id and the cancelled mark. An empty party leaves its element out of
// the export.
struct V {
  std::string guid, date, type, party;
  int alter = 1;
  bool cancelled = false;
};

// A Day Book export in Tally's collection form, UTF-16 with a mark when asked.
std::string dayBook(const std::vector<V>& vs, bool utf16 = true) {
  std::string x =
      "<ENVELOPE>\r\n<HEADER><VERSION>1</VERSION><STATUS>1</STATUS></HEADER><BODY><DESC></"
      "DESC><DATA><COLLECTION>\r\n";
  for (const V& v : vs) {
    // The guid serves as voucher number too, so it shows up twice in a report row. The reference
    // &#4; is not allowed in XML 1.0, yet the reader has to cope with it. Values go in unescaped,
    // so they must not contain & or <.
    x += fmt::format(
        "<VOUCHER VCHTYPE=\"{0}\"><DATE TYPE=\"Date\">{1}</DATE><GUID TYPE=\"String\">{2}</GUID>"
        "<STATENAME TYPE=\"String\">&#4; Not "
        "Applicable</STATENAME><VOUCHERTYPENAME>{0}</VOUCHERTYPENAME>"
        "<VOUCHERNUMBER>{2}</VOUCHERNUMBER>{3}<ISCANCELLED>{4}</ISCANCELLED><ALTERID "
        "TYPE=\"Number\"> {5}</ALTERID>"
        "</VOUCHER>\r\n",
        v.type, v.date, v.guid,
        v.party.empty() ? "" : "<PARTYLEDGERNAME>" + v.party + "</PARTYLEDGERNAME>",
        v.cancelled ? "Yes" : "No", v.alter);
  }
  x += "</COLLECTION></DATA></BODY></ENVELOPE>\r\n";
  if (!utf16) return x;
  // The mark FF FE announces little-endian UTF-16. Each character then gets a zero as its high
  // byte, which is right only for ASCII text, so test data must stay ASCII.
  std::string out = "\xFF\xFE";
  for (char c : x) {
    out += c;
    out += '\0';
  }
  return out;
}

// Gives each test its own simulator, a client signed in to it and one company. Tests go through
// the client as the agent does, and use admin() for the switches and for requests the client has
// no call for.
class ImportSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o;
    o.demoPassword = "s3cret-Demo!";
    // Kept at 2 MiB so that a test can exceed it with a document built in memory.
    o.maxUploadBytes = int64_t{2} * 1024 * 1024;
    auto s = CloudSim::create(o);
    ASSERT_TRUE(s) << s.error().text();
    sim_ = std::move(*s);
    url_ = *sim_->start();
    client_ = std::make_unique<cloudapi::Client>(url_);
    ASSERT_TRUE(client_->SignIn(sim_->demoEmail(), sim_->demoPassword()));
    auto c = client_->CreateCompany("Demo Traders");
    ASSERT_TRUE(c);
    company_ = c->ID;
    // Waits are cut short; the schedule itself is the client's own test.
    client_->setSleepForTesting(
        [](const Context& ctx, Duration) { return sleepFor(ctx, std::chrono::milliseconds(20)); });
  }

  // The default file name matters: its two dates give the uploaded range, and the coverage test
  // expects the last sync date from its end, not from the last voucher.
  Result<cloudapi::ImportStart> upload(
      const std::string& doc, bool force = false,
      const std::string& name = "daybook-2024-04-01-2024-04-30.xml") {
    StringReader r(doc);
    return client_->UploadDayBookImport(Context::background(), company_, name, r, force, "run-1");
  }

  // Uploads and follows the job to its end; returns the last snapshot.
  ImportJob importDoc(const std::string& doc, bool force = false,
                      std::vector<ImportJob>* seen = nullptr) {
    auto start = upload(doc, force);
    EXPECT_TRUE(start) << start.error().text();
    if (!start) return {};
    // A repeated file points at a job already there, so its state is fetched once and no stream is
    // followed.
    if (start->AlreadyImported) return *client_->GetImportJob(start->JobID);
    ImportJob last;
    auto st =
        client_->StreamImportEvents(Context::background(), start->JobID, [&](const ImportJob& j) {
          // Each snapshot replaces the one before, so last holds the final state when the stream
          // call returns.
          last = j;
          if (seen) seen->push_back(j);
        });
    EXPECT_TRUE(st);
    return last;
  }

  httplib::Result admin(const std::string& method, const std::string& path, const json& body) {
    // A client of its own for each call, so this can be used from another thread or in the middle
    // of an upload. The body is ignored for GET and DELETE.
    httplib::Client h(url_);
    std::string b = marshalJSON(body);
    if (method == "GET") return h.Get(path);
    if (method == "DELETE") return h.Delete(path);
    return method == "PUT" ? h.Put(path, b, "application/json")
                           : h.Post(path, b, "application/json");
  }
  json adminGet(const std::string& path) {
    auto r = admin("GET", path, nullptr);
    EXPECT_TRUE(r && r->status == 200) << path;
    return r ? json::parse(r->body) : json();
  }

  std::unique_ptr<CloudSim> sim_;
  std::string url_;
  std::unique_ptr<cloudapi::Client> client_;
  std::string company_;
};

TEST_F(ImportSimTest, CreatedUpdatedUnchangedAndCoverage) {
  // A recorded export from the test data, read in binary mode so that no line end of the UTF-16
  // text is changed.
  std::ifstream f(TESTDATA_DIR "/daybook-export.utf16le.xml", std::ios::binary);
  std::string sample((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<ImportJob> seen;
  ImportJob first = importDoc(sample, false, &seen);
  EXPECT_EQ(first.Status, "done");
  EXPECT_EQ(first.TotalParsed, 2);
  EXPECT_EQ(first.Created, 2);
  EXPECT_EQ(first.Source, "agent");
  EXPECT_EQ(first.SyncRunID, "run-1");
  EXPECT_FALSE(first.Flagged);
  ASSERT_TRUE(first.Summary);
  EXPECT_EQ(first.Summary->ByType.at("Sales"), 1);
  EXPECT_EQ(first.Summary->DateRange.From, "2024-04-05");
  EXPECT_EQ(first.Summary->DateRange.To, "2024-04-12");
  EXPECT_EQ(seen.back().Status, "done");

  // The same bytes again: the finished job is pointed at, not repeated.
  auto again = upload(sample);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->AlreadyImported);
  EXPECT_TRUE(again->Reused);
  EXPECT_EQ(again->JobID, first.ID);

  // Forcing runs the same file as a new job, but its vouchers are recognised: both count as
  // unchanged and none is created again.
  ImportJob forced = importDoc(sample, true);
  EXPECT_NE(forced.ID, first.ID);
  EXPECT_EQ(forced.SkippedUnchanged, 2);
  EXPECT_EQ(forced.Created, 0);

  // The first guid is already held from the sample; with a new date and alter id it counts as
  // updated, while new-1 is created.
  ImportJob edited = importDoc(dayBook(
      {{"0c1d2e3f-1111-4222-8333-444455556666-00000101", "20240406", "Sales", "Sharma", 1900},
       {"new-1", "20240406", "Receipt", "Sharma"}}));
  EXPECT_EQ(edited.Updated, 1);
  EXPECT_EQ(edited.Created, 1);

  auto cov = client_->GetDayBookCoverage(company_);
  ASSERT_TRUE(cov);
  ASSERT_TRUE(cov->Days);
  // The sample had one voucher on the 5th and one on the 12th. The edit moves the first to the
  // 6th, where new-1 joins it, so the 6th has 2, the 12th still 1, and the 5th is gone.
  std::vector<std::pair<std::string, int64_t>> days;
  for (auto& d : *cov->Days) days.emplace_back(d.Date, d.Count);
  EXPECT_EQ(days,
            (std::vector<std::pair<std::string, int64_t>>{{"2024-04-06", 2}, {"2024-04-12", 1}}))
      << "the edited voucher moved from the 5th to the 6th";
  ASSERT_TRUE(cov->SyncState);
  EXPECT_EQ(cov->SyncState->LastSyncDate, "2024-04-30") << "the end of the uploaded range";
  EXPECT_EQ(cov->SyncState->LastAlterID, 1900);
}

TEST_F(ImportSimTest, SkipsWithMissingPartiesFlagsAndCSVs) {
  // Leaves strict at its default of true, so vouchers of parties not on this list are skipped.
  ASSERT_EQ(admin("PUT", "/__admin/companies/" + company_ + "/parties", {{"names", {"Known Co"}}})
                ->status,
            200);
  // Each of the six has one outcome: g1 is created; g2, g3 and g6 lack a known party; g4 is of
  // another type; g5 is cancelled. That gives 1 + 3 + 1 + 1.
  ImportJob job = importDoc(dayBook({{"g1", "20240401", "Sales", "Known Co"},
                                     {"g2", "20240403", "Sales", "=Unknown, \"Ltd\""},
                                     {"g3", "20240409", "Receipt", "=Unknown, \"Ltd\""},
                                     {"g4", "20240402", "Journal", ""},
                                     {"g5", "20240402", "Sales", "Known Co", 1, true},
                                     {"g6", "20240402", "Purchase", "Vendor"}}));
  EXPECT_EQ(job.Created, 1);
  EXPECT_EQ(job.SkippedNoParty, 3);
  EXPECT_EQ(job.SkippedOtherTypes, 1);
  EXPECT_TRUE(job.Flagged);
  ASSERT_TRUE(job.Summary && job.Summary->MissingParties);
  EXPECT_EQ(job.Summary->CancelledSkipped, 1);
  // The range covers only the vouchers skipped for their party: g6 on the 2nd is the earliest and
  // g3 on the 9th the latest.
  EXPECT_EQ(job.Summary->NoPartyDateRange.From, "2024-04-02");
  EXPECT_EQ(job.Summary->NoPartyDateRange.To, "2024-04-09");
  // Counted by party, not by voucher: g2 and g3 share one entry as a customer, g6 makes the second
  // as a supplier.
  ASSERT_EQ(job.Summary->MissingParties->size(), 2u);
  EXPECT_EQ((*job.Summary->MissingParties)[0].Count, 2);
  EXPECT_EQ((*job.Summary->MissingParties)[0].PartyType, "customer");
  EXPECT_EQ((*job.Summary->MissingParties)[1].PartyType, "supplier");

  // The client writes the download to a file, so it goes through a temporary one and is read back.
  // The file is closed before it is opened for reading, so that everything written is there.
  auto csv = [&](const std::string& kind) -> Result<std::string> {
    auto f = FileWriter::createTemp(std::filesystem::temp_directory_path().string(), "sim-csv-");
    if (!f) return fail(f.error());
    std::string path = (*f)->path();
    auto n = client_->DownloadImportCSV(job.ID, kind, **f);
    (void)(*f)->close();
    auto r = FileReader::open(path);
    // A function of its own, so that its early returns still lead to the removal of the file
    // below.
    auto readCSV = [&]() -> Result<std::string> {
      if (!n) return fail(n.error());
      if (!r) return fail(r.error());
      return readAll(**r);
    };
    Result<std::string> out = readCSV();
    std::filesystem::remove(path);
    return out;
  };
  auto missing = csv("missing-parties");
  ASSERT_TRUE(missing) << missing.error().text();
  // A name starting with = gets an apostrophe in front, so that a spreadsheet shows it as text and
  // does not run it as a formula. The comma calls for quotes around the field, and the quotes
  // inside it are doubled. The control character before "Not Applicable" is gone.
  EXPECT_EQ(*missing,
            "name,partyType,state,gstin,gstRegistrationType,count\n"
            "\"'=Unknown, \"\"Ltd\"\"\",customer,Not Applicable,,,2\nVendor,supplier,Not "
            "Applicable,,,1\n");
  auto report = csv("report");
  ASSERT_TRUE(report);
  // The empty column is the party, which g4 does not have; skipped vouchers are listed with their
  // reason.
  EXPECT_NE(report->find("2024-04-02,Journal,g4,,g4,skipped: other voucher type\n"),
            std::string::npos)
      << *report;

  auto list = client_->ListImports(company_, false);
  ASSERT_TRUE(list && *list);
  ASSERT_EQ((*list)->size(), 1u);
  EXPECT_TRUE((**list)[0].Flagged);
  ASSERT_TRUE(client_->DismissImportFlag(job.ID));
  EXPECT_FALSE((*client_->ListImports(company_, false))->at(0).Flagged);
  // The second argument asks only for imports still under way, and the single job has finished.
  EXPECT_TRUE((*client_->ListImports(company_, true))->empty()) << "nothing is still running";
  EXPECT_EQ(as<APIError>(client_->DismissImportFlag("imp_nope").error())->Status, 404);
}

TEST_F(ImportSimTest, CorruptAndOversizedUploadsAreRefusedAndStoredNowhere) {
  // Not gzip at all, though declared so.
  httplib::Client h(url_);
  // Sent without the agent's client, which would pack the body properly. The token is needed
  // because the session is checked before the body is read.
  httplib::Headers hdr{{"Authorization", "Bearer " + client_->Token()},
                       {"Content-Encoding", "gzip"}};
  auto bad = h.Post("/api/org/tally/day-book/import?companyId=" + company_ + "&fileName=x.xml", hdr,
                    std::string(5000, 'x'), "application/octet-stream");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  EXPECT_NE(bad->body.find("not valid gzip data"), std::string::npos) << bad->body;

  std::string whole = dayBook({{"g1", "20240401", "Sales", "A"}}, false);
  // The closing tags and the last line end take 40 characters, so cutting 30 leaves the voucher
  // whole and breaks off inside </COLLECTION>. The error is in the ending alone.
  auto truncated = upload(whole.substr(0, whole.size() - 30));
  ASSERT_FALSE(truncated);
  EXPECT_EQ(as<APIError>(truncated.error())->Status, 400);
  // rfind with position 0 can only match at the very start, so this checks the beginning of the
  // message.
  EXPECT_EQ(truncated.error().text().rfind("Upload refused: invalid Day Book XML: ", 0), 0u)
      << truncated.error().text();

  // Well-formed XML that is no export, so it is refused for its content and not for its syntax.
  auto notDayBook = upload("<RESPONSE>Unknown Request, cannot be processed</RESPONSE>");
  ASSERT_FALSE(notDayBook);
  EXPECT_NE(notDayBook.error().text().find("not a Day Book export"), std::string::npos);

  std::vector<V> many;
  many.reserve(8000);
  // A voucher takes a bit over 330 characters, twice that in bytes as UTF-16, so 8000 of them make
  // about 5 MB against the limit of 2 MiB.
  for (int i = 0; i < 8000; i++)
    many.push_back({"g" + std::to_string(i), "20240401", "Sales", "A"});
  auto big = upload(dayBook(many));
  ASSERT_FALSE(big);
  EXPECT_EQ(as<APIError>(big.error())->Status, 413);

  // An empty company id lists without narrowing to one company; no job may have come from the
  // refused uploads.
  EXPECT_TRUE((*client_->ListImports("", false))->empty());
  auto cov = client_->GetDayBookCoverage(company_);
  EXPECT_TRUE(!cov->Days || cov->Days->empty());
  // Broken bodies are counted; an oversized one is not broken.
  json activity = adminGet("/__admin/activity");
  // The three are the body that is not gzip, the truncated document and the one that is no Day
  // Book. The 413 is answered before the counter is reached.
  EXPECT_EQ(activity["refusedUploads"], 3);
  // Refused uploads leave through early returns, so this shows that those take the upload off the
  // count as well.
  EXPECT_EQ(activity["uploading"], 0);
}

TEST_F(ImportSimTest, AdminListsWhatACompanyHoldsAndWhatWasCreatedTwice) {
  importDoc(dayBook({{"g1", "20240401", "Sales", "A", 5}, {"g2", "20240402", "Sales", "A", 6}}));
  json held = adminGet("/__admin/companies/" + company_ + "/vouchers");
  EXPECT_EQ(held["vouchers"].size(), 2u);
  EXPECT_TRUE(held["createdTwice"].empty());

  // A day forgotten and sent again: its voucher is created a second time.
  ASSERT_EQ(admin("DELETE", "/__admin/companies/" + company_ + "/days/2024-04-01", nullptr)->status,
            200);
  // Only g1 lost its day. It is created again, now with alter id 7, while g2 is still held and has
  // not changed.
  importDoc(dayBook({{"g1", "20240401", "Sales", "A", 7}, {"g2", "20240402", "Sales", "A", 6}}),
            true);
  held = adminGet("/__admin/companies/" + company_ + "/vouchers");
  std::map<std::string, int64_t> alter;
  // Collected in a map by guid, so the order of the listing does not matter.
  for (const json& v : held["vouchers"]) alter[v["guid"]] = v["alterId"];
  EXPECT_EQ(alter, (std::map<std::string, int64_t>{{"g1", 7}, {"g2", 6}}));
  EXPECT_EQ(held["createdTwice"], (json{{"g1", 2}}));
}

TEST_F(ImportSimTest, FollowingSurvivesStreamFaults) {
  // With the worker away the jobs wait, so following starts before there is any progress to miss.
  ASSERT_EQ(admin("POST", "/__admin/worker", {{"online", false}})->status, 200);
  struct Case {
    json fault;
    int wantAtLeast;  // snapshots seen
  };
  const Case cases[] = {
      {{{"stream", "404"}}, 1},                     // polling only
      {{{"stream", "drop"}, {"dropAfter", 1}}, 2},  // cut after each first event
      {{{"stream", "end"}, {"dropAfter", 1}, {"streamCount", 2}},
       2},  // ends early twice, then a whole stream
  };
  // Goes into the guids, so each case brings vouchers not seen before. Otherwise the second case
  // would find them unchanged and Created would not be 2500.
  int n = 0;
  for (const Case& tc : cases) {
    ASSERT_EQ(admin("POST", "/__admin/import-faults", tc.fault)->status, 200);
    std::vector<V> vs;
    vs.reserve(2500);
    for (int i = 0; i < 2500; i++)
      vs.push_back({"f" + std::to_string(n) + "-" + std::to_string(i), "20240401", "Sales", "A"});
    n++;
    auto start = upload(dayBook(vs, false));
    ASSERT_TRUE(start) << start.error().text();
    EXPECT_FALSE(start->WorkerOnline);
    // The worker comes back while the job is being followed.
    std::thread later([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // The delay between batches stretches the job, so that there are states in between for the
      // stream to send.
      admin("POST", "/__admin/worker", {{"online", true}, {"batchDelayMs", 30}});
    });
    std::vector<ImportJob> seen;
    auto st = client_->StreamImportEvents(Context::background(), start->JobID,
                                          [&](const ImportJob& j) { seen.push_back(j); });
    // Joined before the first check that can leave the test: destroying a thread that is still
    // joinable would end the program.
    later.join();
    ASSERT_TRUE(st) << st.error().text();
    ASSERT_GE(static_cast<int>(seen.size()), tc.wantAtLeast) << tc.fault.dump();
    EXPECT_EQ(seen.back().Status, "done") << tc.fault.dump();
    EXPECT_EQ(seen.back().Created, 2500);
    // Takes the worker away again, so that the next case also starts with a waiting job.
    admin("POST", "/__admin/worker", {{"online", false}});
  }
}

// Hands out a document and, once it is all read, calls `atEnd`.
class LastByteReader : public Reader {
 public:
  LastByteReader(std::string doc, std::function<void()> atEnd)
      : doc_(std::move(doc)), atEnd_(std::move(atEnd)) {}
  Result<size_t> read(std::span<char> buf) override {
    size_t n = std::min(buf.size(), doc_.size() - at_);
    std::copy_n(doc_.data() + at_, n, buf.data());
    at_ += n;
    // The first read that yields nothing marks the end. exchange() empties atEnd_ before the call,
    // so further reads at the end do not run it again.
    if (n == 0 && atEnd_) std::exchange(atEnd_, nullptr)();
    return n;
  }

 private:
  std::string doc_;
  size_t at_ = 0;
  std::function<void()> atEnd_;
};

// A slow line, counted in unpacked bytes or in kbit/s of the wire, holds
// the upload back without changing what arrives, and lifting the limit
// frees an upload already under way.
TEST_F(ImportSimTest, AThrottledUploadArrivesWholeOnceTheLimitIsLifted) {
  struct Case {
    std::string path;
    json slow, lifted;
  };
  const Case cases[] = {
      {"/__admin/import-faults", {{"uploadBytesPerSec", 1}}, json::object()},
      {"/__admin/upload-kbps", {{"kbps", 1}}, {{"kbps", 0}}},
  };
  std::vector<V> vs;
  vs.reserve(2000);
  for (int i = 0; i < 2000; i++) vs.push_back({"t" + std::to_string(i), "20240402", "Sales", "A"});
  // About 670 KB. At one byte a second it would take more than seven days, so the first case can
  // only end because the limit is lifted.
  const std::string doc = dayBook(vs, false);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.path);
    ASSERT_EQ(admin("POST", tc.path, tc.slow)->status, 200);
    // The limit is lifted from inside the client's own reading of the document, while the upload
    // request is under way.
    LastByteReader r(doc, [&] { admin("POST", tc.path, tc.lifted); });
    // Forced because both cases send the same document; otherwise the second would only be pointed
    // at the first job.
    auto start = client_->UploadDayBookImport(
        Context::background(), company_, "daybook-2024-04-02-2024-04-02.xml", r, true, "run-2");
    ASSERT_TRUE(start) << start.error().text();
    ImportJob last;
    ASSERT_TRUE(client_->StreamImportEvents(Context::background(), start->JobID,
                                            [&](const ImportJob& j) { last = j; }));
    EXPECT_EQ(last.Status, "done");
    // Checks what was parsed and not what was created, since in the second case the vouchers are
    // already held.
    EXPECT_EQ(last.TotalParsed, 2000);
  }
  // A negative rate is refused before it reaches the simulator, while 0 stands for no limit.
  EXPECT_EQ(admin("POST", "/__admin/upload-kbps", {{"kbps", -1}})->status, 400);
}

TEST_F(ImportSimTest, UploadFaultsAndRefetchAcknowledgement) {
  ASSERT_EQ(
      admin("POST", "/__admin/import-faults", {{"upload", "503"}, {"uploadCount", 1}})->status,
      200);
  std::string doc = dayBook({{"g1", "20240401", "Sales", "A"}});
  auto r = upload(doc);
  ASSERT_FALSE(r);
  EXPECT_EQ(as<APIError>(r.error())->Status, 503);
  ASSERT_EQ(
      admin("POST", "/__admin/import-faults", {{"upload", "413"}, {"uploadCount", 1}})->status,
      200);
  // The document is tiny, so this 413 comes from the fault and not from the size limit.
  EXPECT_EQ(as<APIError>(upload(doc).error())->Status, 413);
  EXPECT_TRUE(upload(doc)) << "counted faults clear themselves";

  // Put straight into the simulator's store; the client then sees the range in the coverage until
  // it acknowledges it by id.
  auto rf = addRefetch(sim_->store(), company_, "2024-04-01", "2024-04-30");
  ASSERT_TRUE(rf);
  ASSERT_EQ(client_->GetDayBookCoverage(company_)->RefetchRanges->size(), 1u);
  ASSERT_TRUE(client_->MarkRefetchDone(rf->id));
  EXPECT_TRUE(client_->GetDayBookCoverage(company_)->RefetchRanges->empty());
  EXPECT_EQ(as<APIError>(client_->MarkRefetchDone("nope").error())->Status, 404);
}

}  // namespace
}  // namespace tavrix::cloudsim
