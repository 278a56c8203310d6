/*
 * Runs the simulated Tally server in-process and checks it through the real gateway client. Each
 * fixture test gets its own simulator on a free port, and a client pointed at that port. Export
 * answers are drained to a string and parsed into one map per object, then compared with the
 * simulator's own vouchers and counters or with one another. Faults are switched on the live
 * simulator between requests, and each switch replaces the previous set whole.
 */
#include <expat.h>

#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "base/context.h"
#include "net/http.h"
#include "sim/tally/server.h"
#include "tally/client.h"
#include "tally/parse.h"

namespace tavrix::sim {
namespace {

using namespace std::chrono;
using tavrix::Date;

// The fixture builds its company for this range, and tests that want the whole period ask for the
// same two dates.
constexpr Date kFrom{year{2024}, April, day{1}};
constexpr Date kTo{year{2024}, June, day{30}};

// Objects of a collection answer: element name under COLLECTION -> the
// texts of their direct fields, in order.
struct Parsed {
  // A field name that occurs twice in one object keeps its last text.
  std::vector<std::map<std::string, std::string>> objects;
  // Stays false when parsing stops early; objects may then hold a partial list, so check this
  // before trusting counts.
  bool wellFormed = false;
};

// Drops &#4; first, as every reader of Tally's exports must.
Parsed parseCollection(std::string xml) {
  // XML 1.0 forbids this character reference, so expat would stop at the first one and report a
  // malformed document.
  for (size_t at; (at = xml.find("&#4;")) != std::string::npos;) xml.erase(at, 4);
  struct State {
    Parsed out;
    std::vector<std::string> stack;
    std::string text;
  } st;
  auto* p = XML_ParserCreate("UTF-8");
  XML_SetUserData(p, &st);
  XML_SetElementHandler(
      p,
      [](void* u, const XML_Char* name, const XML_Char**) {
        auto* s = static_cast<State*>(u);
        s->stack.emplace_back(name);
        // The stack includes the element just opened, so depth 5 is a child of COLLECTION, as in
        // ENVELOPE, BODY, DATA, COLLECTION, VOUCHER. Its fields sit at depth 6.
        if (s->stack.size() == 5) s->out.objects.emplace_back();
        // Clearing at each start tag keeps the whitespace between elements out of the next field's
        // text.
        s->text.clear();
      },
      [](void* u, const XML_Char*) {
        auto* s = static_cast<State*>(u);
        // Must run before the pop, while the stack still counts the element being closed and has
        // its name on top.
        if (s->stack.size() == 6) s->out.objects.back()[s->stack.back()] = s->text;
        s->stack.pop_back();
      });
  XML_SetCharacterDataHandler(p, [](void* u, const XML_Char* t, int n) {
    // Appends because expat may deliver one field's text in several pieces, for instance around an
    // entity.
    static_cast<State*>(u)->text.append(t, static_cast<size_t>(n));
  });
  // The final 1 marks the end of input, so a truncated or empty document counts as malformed.
  st.out.wellFormed = XML_Parse(p, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return st.out;
}

// Drains an export and closes it. A failure is recorded as a test failure and yields an empty
// string, so the caller carries on and its parse reports malformed.
std::string readStream(Result<std::unique_ptr<ReadCloser>> r) {
  EXPECT_TRUE(r.has_value()) << r.error().text();
  if (!r) return {};
  auto all = readAll(**r);
  EXPECT_TRUE(all.has_value());
  EXPECT_TRUE((*r)->close().has_value());
  return all.value_or("");
}

// Converts an amount to whole paise so that sums compare exactly: "-18750.00" gives -1875000.
// Rounding matters because 0.29 * 100 falls just under 29 in a double and truncation would give
// 28. Empty text counts as zero; text that isn't a number makes stod throw.
int64_t paise(const std::string& amount) {
  if (amount.empty()) return 0;
  return std::llround(std::stod(amount) * 100);
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = std::make_unique<TallySim>(
        CompanyOptions{.seed = 42, .from = kFrom.sysDays(), .to = kTo.sysDays(), .perDay = 6});
    // Has to come before the client is made, since the port is picked here.
    url_ = sim_->start();
    ASSERT_FALSE(url_.empty());
    client_ = std::make_unique<tally::Client>(tally::New("127.0.0.1", sim_->port()));
  }
  void fault(Faults f) { sim_->setFaults(std::move(f)); }
  std::string company() const { return sim_->company().name(); }

  // Declared before client_, so it is destroyed after it and the server outlives its client.
  std::unique_ptr<TallySim> sim_;
  std::string url_;
  std::unique_ptr<tally::Client> client_;
};

TEST_F(SimTest, HandshakeFindsTheOpenCompany) {
  tally::HandshakeResult r = client_->Handshake(Context::background());
  EXPECT_EQ(r.status, tally::StatusConnected) << r.detail;
  EXPECT_EQ(r.product, "TallyPrime");
  EXPECT_EQ(r.company, "Demo Traders Pvt Ltd");
}

TEST_F(SimTest, DayBookCoversExactlyTheRequestedDays) {
  Date from{year{2024}, May, day{3}};
  Date to{year{2024}, May, day{9}};
  Parsed p = parseCollection(
      readStream(client_->ExportDayBook(Context::background(), company(), from, to)));
  ASSERT_TRUE(p.wellFormed);
  // Counts the expected vouchers straight from the company, both end days included, so the export
  // is checked against an independent figure.
  size_t want = 0;
  for (const Voucher& v : sim_->company().vouchers())
    want += v.date >= from.sysDays() && v.date <= to.sysDays();
  ASSERT_EQ(p.objects.size(), want);
  ASSERT_GT(want, 0U);
  std::set<std::string> types;
  std::set<std::string> guids;
  for (auto& v : p.objects) {
    // Dates written as yyyymmdd sort as text in calendar order, so string comparison is enough.
    EXPECT_GE(v["DATE"], "20240503");
    EXPECT_LE(v["DATE"], "20240509");
    types.insert(v["VOUCHERTYPENAME"]);
    guids.insert(v["GUID"]);
    EXPECT_FALSE(v["MASTERID"].empty());
    EXPECT_FALSE(v["ALTERID"].empty());
  }
  // A repeated GUID would make the set smaller than the voucher count.
  EXPECT_EQ(guids.size(), want);
  EXPECT_GE(types.size(), 3U);
  // A range before the company's first day gives no objects. readStream's own checks keep a failed
  // export from passing as an empty one.
  EXPECT_TRUE(
      parseCollection(readStream(client_->ExportDayBook(Context::background(), company(),
                                                        Date{year{2023}, January, day{1}},
                                                        Date{year{2023}, January, day{31}})))
          .objects.empty());
}

TEST_F(SimTest, AnswersInUTF16UnlessUTF8IsAsked) {
  std::string envelope = tally::dayBookRequest(company(), kFrom, Date{year{2024}, April, day{5}});
  net::Client http;
  auto ask = [&](const char* contentType) {
    auto req = net::Request::make("POST", url_ + "/");
    req->setHeader("Content-Type", contentType);
    // Copied, not moved, because the same envelope is sent three times.
    req->body = envelope;
    auto resp = http.send(Context::background(), std::move(*req));
    EXPECT_TRUE(resp.has_value());
    auto body = readAll(*resp->body);
    (void)resp->body->close();
    return body.value_or("");
  };
  std::string utf8 = ask("text/xml;charset=utf-8");
  std::string wide = ask("text/xml");
  ASSERT_GE(wide.size(), 2U);
  // FF FE is the UTF-16 little-endian byte-order mark.
  EXPECT_EQ(wide.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(tally::normalizeEncoding(wide), utf8);
  fault({.modes = {"utf16"}});
  // The fault overrides the charset asked for. Comparing with the earlier answer also needs the
  // export to be byte-for-byte repeatable.
  EXPECT_EQ(ask("text/xml;charset=utf-8"), wide);
}

TEST_F(SimTest, EditsRaiseAlterIdsAndTheSweepFindsThem) {
  // Read before the edit: it is the threshold that separates the re-saved vouchers from the rest.
  int64_t before = sim_->company().lastAlterId();
  std::vector<size_t> edited = sim_->company().edit({.count = 5});
  std::set<std::string> want;
  // edit() returns positions in vouchers(), which the export doesn't carry, so they are turned
  // into GUIDs to compare.
  for (size_t i : edited) want.insert(sim_->company().guid(sim_->company().vouchers()[i].masterId));
  EXPECT_EQ(sim_->company().lastAlterId(), before + 5);

  Parsed p = parseCollection(readStream(
      client_->ExportEditedVouchers(Context::background(), company(), before, kFrom, kTo)));
  ASSERT_TRUE(p.wellFormed);
  std::set<std::string> got;
  for (auto& v : p.objects) {
    got.insert(v["GUID"]);
    EXPECT_GT(std::stoll(v["ALTERID"]), before);
    EXPECT_NE(v["NARRATION"].find("(revised"), std::string::npos);
  }
  // Set equality catches both a missed edit and an untouched voucher swept in.
  EXPECT_EQ(got, want);
}

TEST_F(SimTest, AlterationCounterFollowsEditsAndRefusesAnotherCompany) {
  auto before = client_->VoucherAlterCounter(Context::background(), company());
  ASSERT_TRUE(before) << before.error().text();
  EXPECT_EQ(*before, sim_->company().lastAlterId());
  sim_->company().edit({.count = 2});
  auto after = client_->VoucherAlterCounter(Context::background(), company());
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before + 2);

  // Tally answers in UTF-16 unless asked otherwise; the gateway reads both.
  fault({.modes = {"utf16"}});
  // A failed call becomes -1 and fails the comparison, rather than being dereferenced.
  EXPECT_EQ(client_->VoucherAlterCounter(Context::background(), company()).value_or(-1), *after);
  // Clears the encoding fault so that the refusal below can come from the company name alone.
  fault({});
  EXPECT_FALSE(client_->VoucherAlterCounter(Context::background(), "Another Company"));
  fault({.modes = {"no_company"}});
  EXPECT_FALSE(client_->VoucherAlterCounter(Context::background(), company()));
}

TEST_F(SimTest, ReceivablesCollectionsAgreeWithEachOther) {
  Date asOf = kTo;
  Parsed debtors = parseCollection(readStream(
      client_->ExportDebtorLedgers(Context::background(), company(), tally::EarliestDate, asOf)));
  Parsed all = parseCollection(readStream(
      client_->ExportAllLedgers(Context::background(), company(), tally::EarliestDate, asOf)));
  Parsed bills = parseCollection(readStream(client_->ExportBillsOutstanding(
      Context::background(), company(), tally::EarliestDate, asOf)));
  Parsed groups = parseCollection(readStream(
      client_->ExportDebtorGroups(Context::background(), company(), tally::EarliestDate, asOf)));
  ASSERT_TRUE(debtors.wellFormed && all.wellFormed && bills.wellFormed && groups.wellFormed);
  EXPECT_GT(all.objects.size(), debtors.objects.size());

  int64_t ledgerTotal = 0;
  std::map<std::string, int64_t> debtorBalances;
  for (auto& l : debtors.objects) {
    ledgerTotal += paise(l["CLOSINGBALANCE"]);
    debtorBalances[l["NAME"]] = paise(l["CLOSINGBALANCE"]);
  }
  int64_t billTotal = 0;
  std::map<std::string, int64_t> billsOf;
  for (auto& b : bills.objects) {
    billTotal += paise(b["CLOSINGBALANCE"]);
    billsOf[b["PARENT"]] += paise(b["CLOSINGBALANCE"]);
    EXPECT_TRUE(debtorBalances.count(b["PARENT"])) << b["PARENT"];
  }
  // Each party's bills make up its balance but for one, whose opening
  // balance no bill stands behind; a few parties have no bills at all.
  std::vector<std::string> unreconciled;
  int withoutBills = 0;
  for (auto& [name, balance] : debtorBalances) {
    // Indexing adds a zero entry for a party without bills, so such a party reconciles only if its
    // balance is zero too.
    if (billsOf[name] != balance) unreconciled.push_back(name);
    if (billsOf[name] == 0) withoutBills++;
  }
  EXPECT_EQ(unreconciled, std::vector<std::string>{"Meridian Exports"});
  EXPECT_GE(withoutBills, 3);
  // That is 18,750.00 in paise, negative because it is a debit.
  EXPECT_EQ(debtorBalances["Meridian Exports"], -1'875'000);
  // Adds the balance no bill covers, so the totals below can match. They match only if this party
  // has no bills of its own, which also makes it one of those counted in withoutBills.
  billTotal += debtorBalances["Meridian Exports"];
  int64_t groupTotal = 0;
  for (auto& g : groups.objects) {
    // If the group were missing the total would stay 0 and fail below, as the ledger total must be
    // negative.
    if (g["NAME"] == "Sundry Debtors") groupTotal = paise(g["CLOSINGBALANCE"]);
  }
  EXPECT_LT(ledgerTotal, 0);  // receivables are debits
  EXPECT_EQ(ledgerTotal, billTotal);
  EXPECT_EQ(ledgerTotal, groupTotal);
  // Every voucher balances.
  int64_t sum = 0;
  for (auto& l : all.objects) sum += paise(l["CLOSINGBALANCE"]);
  EXPECT_EQ(sum, 0);
}

TEST_F(SimTest, RefusalsAndFaultsReachTheGatewayAsTallyWouldSendThem) {
  auto ctx = Context::background();
  auto other = client_->ExportDayBook(ctx, "Other Co", kFrom, kTo);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().text(),
            "Tally rejected the export: Could not set 'SVCurrentCompany' to 'Other Co'");

  fault({.modes = {"no_company"}});
  tally::HandshakeResult none = client_->Handshake(ctx);
  EXPECT_EQ(none.status, tally::StatusNoCompany);
  EXPECT_EQ(none.product, "TallyPrime");

  fault({.modes = {"not_tally"}});
  tally::HandshakeResult web = client_->Handshake(ctx);
  EXPECT_EQ(web.status, tally::StatusUnreachable);
  EXPECT_EQ(web.detail, client_->baseURL() + " responded, but it doesn't look like a Tally server");

  fault({.modes = {"unknown"}});
  auto unknown = client_->ExportDayBook(ctx, company(), kFrom, kTo);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text(),
            "Tally didn't understand the export request \u2014 check the Tally version");

  fault({.modes = {"no_sweep"}});
  auto sweep = client_->ExportEditedVouchers(ctx, company(), 0, kFrom, kTo);
  ASSERT_FALSE(sweep.has_value());
  EXPECT_TRUE(is(sweep.error(), tally::ErrSweepUnsupported));

  fault({.modes = {"drop"}, .dropAfter = 100'000});
  auto dropped = client_->ExportDayBook(ctx, company(), kFrom, kTo);
  // The connection breaks partway through the body, so the call itself succeeds and the error has
  // to surface while reading.
  ASSERT_TRUE(dropped.has_value());
  auto rest = readAll(**dropped);
  EXPECT_FALSE(rest.has_value());
  (void)(*dropped)->close();

  fault({.modes = {"http_error"}, .status = 503});
  auto bad = client_->ExportDayBook(ctx, company(), kFrom, kTo);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text(), "Tally answered HTTP 503 to the export request");
}

// A trickled export holds between batches until the mode is switched off,
// and then carries the same bytes as an ordinary one.
TEST_F(SimTest, ATrickledExportWaitsBetweenBatchesAndLosesNothing) {
  auto ctx = Context::background();
  std::string plain = readStream(client_->ExportDayBook(ctx, company(), kFrom, kTo));
  ASSERT_GT(plain.size(), 3U * 64 * 1024) << "the export must span several batches";

  // Ten minutes between batches, so a second batch can't arrive by itself while the checks run.
  fault({.modes = {"trickle"}, .delayMs = 600'000});
  auto stream = client_->ExportDayBook(ctx, company(), kFrom, kTo);
  ASSERT_TRUE(stream.has_value());
  std::string got;
  std::mutex mu;
  bool finished = false;
  // Reads on its own thread because read() blocks for as long as the simulator holds the export.
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      auto n = (*stream)->read(buf);
      // Locked after read() returns, not around it, so the main thread can inspect got while the
      // reader is blocked.
      std::lock_guard lock(mu);
      if (!n || *n == 0) break;
      got.append(buf, *n);
    }
    std::lock_guard lock(mu);
    finished = true;
  });
  // The sim holds the export after its first batch.
  for (int i = 0; i < 10'000 && sim_->held() == 0; i++) std::this_thread::sleep_for(1ms);
  // The loop above polls for at least ten seconds before giving up, so a hold that never happens
  // fails here instead of hanging.
  EXPECT_EQ(sim_->held(), 1) << "the export was never held";
  {
    std::lock_guard lock(mu);
    EXPECT_FALSE(finished);
    // An upper bound only, as the reader may not have caught up. 81,920 bytes is far below the
    // 196,608 the plain export exceeded.
    EXPECT_LT(got.size(), 80U * 1024) << "more than one batch came before the pause";
  }
  // Releases the held export. It must precede the join, which would otherwise wait out the delay.
  fault({});
  reader.join();
  (void)(*stream)->close();
  // Needs no lock: the reader has been joined.
  EXPECT_EQ(got, plain);
}

TEST_F(SimTest, ASlowExportTimesOutWhileTallyStillAnswers) {
  fault({.modes = {"slow"}, .delayMs = 20'000});
  // A separate client with a 300 ms export timeout, far shorter than the 20 s delay, so the client
  // gives up first.
  tally::Client c = tally::New("127.0.0.1", sim_->port(), {tally::WithExportTimeout(300ms)});
  auto r = c.ExportDayBook(Context::background(), company(), kFrom, kTo);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(is(r.error(), tally::ErrExportTimedOut));
  // The start and end of the message are checked apart because the elapsed time between them
  // varies.
  EXPECT_TRUE(
      r.error().text().starts_with("Timed out waiting for " + c.baseURL() +
                                   " \u2014 is Tally running and not showing a dialog? (after "));
  EXPECT_TRUE(r.error().text().ends_with("; Tally is responding, so this export alone is slow)"))
      << r.error().text();
}

}  // namespace
}  // namespace tavrix::sim
