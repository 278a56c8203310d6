/*
 * Compares whole envelopes with their expected text, so even a changed space or a different tag
 * order in a template fails. A bills request and the escaping cases look for a fragment instead.
 * The envelope tests share one period and the company Demo, and build their expectations around
 * kVars. The date test changes the time zone of the whole process and has to put it back before it
 * ends.
 */
#include "tally/requests.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "base/env.h"

namespace tavrix::tally {
namespace {

using namespace std::chrono;

// These two dates appear as 20240401 and 20240430 in kVars, so they have to change together.
constexpr Date kApr1{year{2024}, April, day{1}};
constexpr Date kApr30{year{2024}, April, day{30}};

// What staticVars must produce for Demo and the period above. It is spelled out instead of calling
// staticVars, so a mistake there cannot slip into the expected text too.
const std::string kVars =
    "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVFROMDATE "
    "TYPE=\"Date\">20240401</SVFROMDATE>"
    "<SVTODATE "
    "TYPE=\"Date\">20240430</SVTODATE><SVCURRENTCOMPANY>Demo</SVCURRENTCOMPANY></STATICVARIABLES>";
// Hides the header's constant of the same name for the tests in this unnamed namespace. A change
// to the header's field list therefore fails here until this copy is changed as well.
const std::string kVoucherFetch =
    "Date, VoucherTypeName, VoucherNumber, Reference, Narration, PartyLedgerName, PartyName, "
    "PartyGSTIN, Guid, "
    "MasterId, AlterId, IsCancelled, ALLLEDGERENTRIES.LIST, LEDGERENTRIES.LIST, "
    "ALLINVENTORYENTRIES.LIST, ADDRESS.LIST";

TEST(Envelopes, DayBookByteForByte) {
  EXPECT_EQ(dayBookRequest("Demo", kApr1, kApr30),
            "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</"
            "TALLYREQUEST><TYPE>Collection</TYPE>"
            "<ID>TxDayBook</ID></HEADER><BODY><DESC>" +
                kVars +
                "<TDL><TDLMESSAGE><COLLECTION NAME=\"TxDayBook\" "
                "ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FETCH>" +
                kVoucherFetch +
                "</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
}

TEST(Envelopes, EditedVouchersByteForByte) {
  // Only the number differs between the three cases, so the rest of the envelope is written once
  // around it.
  auto want = [](const std::string& id) {
    return "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</"
           "TALLYREQUEST><TYPE>Collection</TYPE>"
           "<ID>TxEditedVouchers</ID></HEADER><BODY><DESC>" +
           kVars +
           "<TDL><TDLMESSAGE><COLLECTION NAME=\"TxEditedVouchers\" "
           "ISMODIFY=\"No\"><TYPE>Voucher</TYPE>"
           "<FILTER>TxAlterFlt</FILTER><FETCH>" +
           kVoucherFetch +
           R"(</FETCH></COLLECTION><SYSTEM TYPE="Formulae" NAME="TxAlterFlt">$AlterID &gt; )" + id +
           "</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
  };
  // Zero and negative counters are written as they are, with no special case that would leave out
  // the filter.
  EXPECT_EQ(editedVouchersRequest("Demo", 1842, kApr1, kApr30), want("1842"));
  EXPECT_EQ(editedVouchersRequest("Demo", 0, kApr1, kApr30), want("0"));
  EXPECT_EQ(editedVouchersRequest("Demo", -5, kApr1, kApr30), want("-5"));
}

TEST(Envelopes, Collections) {
  std::string head =
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</"
      "TYPE>";
  // With a filter, both the FILTER reference and the SYSTEM formula must appear, the formula after
  // the collection is closed.
  EXPECT_EQ(
      collectionRequest("TxDebtors", "Demo", "Ledger", kLedgerFetch, kDebtorFilter, kApr1, kApr30),
      head + "<ID>TxDebtors</ID></HEADER><BODY><DESC>" + kVars +
          "<TDL><TDLMESSAGE><COLLECTION NAME=\"TxDebtors\" ISMODIFY=\"No\"><TYPE>Ledger</TYPE>"
          "<FILTER>TxFlt</FILTER><FETCH>Name, Parent, Guid, MasterId, AlterId, ClosingBalance, "
          "OpeningBalance, "
          "PartyGSTIN, LedgerStateName, BillCreditPeriod</FETCH></COLLECTION>"
          "<SYSTEM TYPE=\"Formulae\" "
          "NAME=\"TxFlt\">$$IsLedOfGrp:$Name:$$GroupSundryDebtors</SYSTEM>"
          "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>");
  // With an empty filter, FETCH follows TYPE directly and no SYSTEM element is written.
  EXPECT_EQ(collectionRequest("TxGroups", "Demo", "Group", kGroupFetch, "", kApr1, kApr30),
            head + "<ID>TxGroups</ID></HEADER><BODY><DESC>" + kVars +
                "<TDL><TDLMESSAGE><COLLECTION NAME=\"TxGroups\" ISMODIFY=\"No\"><TYPE>Group</TYPE>"
                "<FETCH>Name, Parent, "
                "ClosingBalance</FETCH></COLLECTION></TDLMESSAGE></TDL></DESC></BODY>"
                "</ENVELOPE>");
  // The fragment alone shows that there is no filter: nothing stands between TYPE and FETCH, or
  // between the end of the collection and the end of the message.
  std::string bills = collectionRequest("TxBills", "Demo", "Bills", kBillFetch, "", kApr1, kApr30);
  EXPECT_NE(
      bills.find(
          "<TYPE>Bills</TYPE><FETCH>Name, Parent, BillDate, BillCreditPeriod, OpeningBalance, "
          "ClosingBalance, IsAdvance, IsTdsRef, BillId, ClearedOn, BaseClosing, "
          "FinalBalance</FETCH>"
          "</COLLECTION></TDLMESSAGE>"),
      std::string::npos);
}

TEST(Envelopes, CompanyNameEscaping) {
  struct Case {
    std::string in, want;
  };
  // FF can never occur in UTF-8 and the final C3 lacks its second byte, so each becomes one
  // U+FFFD. The tab and 01 pass unchanged: escaping does not strip control characters.
  const Case cases[] = {
      {"Sharma & Sons <\"Best\"> 'Ltd'",
       "Sharma &amp; Sons &lt;&quot;Best&quot;&gt; &apos;Ltd&apos;"},
      {"Caf\xC3\xA9 \xE0\xA4\x85 \xF0\x9F\x98\x80", "Caf\xC3\xA9 \xE0\xA4\x85 \xF0\x9F\x98\x80"},
      {"bad\xFFname\xC3", "bad\xEF\xBF\xBDname\xEF\xBF\xBD"},
      {"tab\tand\x01", "tab\tand\x01"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(xmlEscape(c.in), c.want) << testing::PrintToString(c.in);
    std::string vars = staticVars(c.in, kApr1, kApr30);
    // The name must reach the envelope escaped exactly once; a second pass would turn &amp; into
    // &amp;amp;.
    EXPECT_NE(vars.find("<SVCURRENTCOMPANY>" + c.want + "</SVCURRENTCOMPANY>"), std::string::npos);
  }
  // xmlEscapeTo appends, so what the string already holds must survive.
  std::string out = "keep:";
  xmlEscapeTo(out, "a&b");
  EXPECT_EQ(out, "keep:a&amp;b");
}

TEST(Dates, TallyDateAndLocalDate) {
  // Month and day are padded to two digits: April is 04.
  EXPECT_EQ(tallyDate(kApr1), "20240401");
  EXPECT_EQ(tallyDate(EarliestDate), "19900101");
  EXPECT_EQ(tallyDate(Date{year{2024}, December, day{31}}), "20241231");

  // 23:30 local time on 31 March stays 31 March whatever the UTC date.
  auto saved = getEnv("TZ");
  // The sign in a POSIX TZ value is reversed, so -05:30 means five and a half hours ahead of UTC.
  // The tzset call after it makes mktime use the new value.
  setEnv("TZ", "IST-05:30");
  ::tzset();
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from zero, so 124 and 2 mean March 2024.
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = 31;
  tm.tm_hour = 23;
  tm.tm_min = 30;
  // A negative value leaves it to mktime to find out whether daylight saving applies.
  tm.tm_isdst = -1;
  auto t = system_clock::from_time_t(std::mktime(&tm));
  EXPECT_EQ(tallyDate(Date::localOf(t)), "20240331");
  // A variable that was unset before is removed again, not set to empty, so later tests in this
  // process see the zone they started with.
  if (saved)
    setEnv("TZ", *saved);
  else
    unsetEnv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace tavrix::tally
