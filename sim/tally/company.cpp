/*
 * Builds the books of a made-up company in memory and writes ledgers, groups, vouchers and bills
 * as XML text. The constructor makes the ledgers first, because vouchers refer to them by index.
 * Of the methods here only edit() changes anything later: it leaves vouchers_ alone and records
 * revisions in edits_ under mu_. Voucher output and closing balances both take their amounts from
 * entries(), so they agree. Amounts are in paise with debits negative and credits positive, and
 * the entries of a voucher add up to zero.
 */
#include "sim/tally/company.h"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

namespace tavrix::sim {

namespace {

using namespace std::chrono;

// splitmix64: small, fast and the same everywhere, so a seed always gives
// the same company.
struct Rng {
  uint64_t s;
  // The result depends on the seed and the number of calls so far, so one extra draw in the
  // generating code changes all data made after it.
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Both ends are included: range(1, 4) is 1 + next() % 4. hi must not be below lo, as hi - lo + 1
  // is the divisor.
  int64_t range(int64_t lo, int64_t hi) {
    return lo + static_cast<int64_t>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }
};

const char* const kDebtorNames[] = {
    "Sharma & Sons",   "Gupta Traders",     "Patel Enterprises",  "Mehta Textiles",
    "Rao & Co",        "Iyer Agencies",     "Khan Brothers",      "Verma Stores",
    "Singh Hardware",  "Nair Distributors", "Joshi Electricals",  "Reddy Pharma",
    "Das & Daughters", "Kapoor Fashions",   "Bose Electronics",   "Chopra Foods",
    "Menon Logistics", "Pillai Steel",      "Café Mocha Pvt Ltd", "Agarwal Paper Mart",
};
const char* const kCreditorNames[] = {
    "Shree Ganesh Suppliers", "National Packaging",    "Om Chemicals",     "Bharat Transport",
    "Lakshmi Mills",          "Metro Office Supplies", "Sunrise Plastics", "Apex Components",
};
const char* const kStates[] = {"Maharashtra", "Karnataka",  "Gujarat",
                               "Delhi",       "Tamil Nadu", "Kerala"};
const char* const kNarrations[] = {
    "Being goods sold as per order",
    "Being goods purchased",
    "Received against invoice",
    "Paid against bill",
    "Being monthly rent",
    "Cash withdrawn for office use",
    "Goods returned by customer",
    "Being salary for the month",
    // indexed by VoucherType; the last is the second journal text
};
// This table and kViews are indexed by the numeric value of VoucherType, so their order has to
// follow the enum.
const char* const kTypeNames[] = {"Sales",   "Purchase", "Receipt",    "Payment",
                                  "Journal", "Contra",   "Credit Note"};
const char* const kViews[] = {"Invoice Voucher View",    "Invoice Voucher View",
                              "Accounting Voucher View", "Accounting Voucher View",
                              "Accounting Voucher View", "Accounting Voucher View",
                              "Invoice Voucher View"};

// Counts days from 1 January 1900, which is day 0; 2 January 1900 gives 1.
int64_t julianDay(Date d) { return (d - Date{year{1900} / January / 1}).count(); }

// A bill goes by the number of its voucher, so receipts, credit notes and the bill list match only
// because they all get the text here: sale 42 is "INV/00042" in each.
std::string voucherNumber(VoucherType t, int32_t n) {
  switch (t) {
    case VoucherType::Sales: return fmt::format("INV/{:05d}", n);
    case VoucherType::Purchase: return fmt::format("PUR/{:05d}", n);
    case VoucherType::CreditNote: return fmt::format("CN/{:04d}", n);
    default: return std::to_string(n);
  }
}

// Only the value is escaped; tag and type must already be plain. A "&#4;" passed as value would
// come out as "&amp;#4;", which is why the lines with that reference are written without this
// function.
void field(std::string& out, const char* indent, const char* tag, const char* type,
           std::string_view value) {
  out += indent;
  fmt::format_to(std::back_inserter(out), "<{} TYPE=\"{}\">", tag, type);
  appendEscaped(out, value);
  fmt::format_to(std::back_inserter(out), "</{}>\r\n", tag);
}

// JD holds the due day, not the length of the period: 30 days from 2024-04-05 gives the number of
// 2024-05-05. With no credit days the element is written empty.
void creditPeriod(std::string& out, const char* indent, Date base, int n) {
  if (n <= 0) {
    fmt::format_to(std::back_inserter(out),
                   "{}<BILLCREDITPERIOD TYPE=\"Due Date\"></BILLCREDITPERIOD>\r\n", indent);
    return;
  }
  fmt::format_to(std::back_inserter(out),
                 "{}<BILLCREDITPERIOD TYPE=\"Due Date\" JD=\"{}\" P=\"{} Days\">{} "
                 "Days</BILLCREDITPERIOD>\r\n",
                 indent, julianDay(base + days{n}), n, n);
}

}  // namespace

// Zero becomes an empty string, so an element with no balance is written empty. -1180000 gives
// "-11800.00" and -5 gives "-0.05".
std::string formatAmount(int64_t paise) {
  if (paise == 0) return "";
  uint64_t a = paise < 0 ? static_cast<uint64_t>(-paise) : static_cast<uint64_t>(paise);
  return fmt::format("{}{}.{:02d}", paise < 0 ? "-" : "", a / 100, a % 100);
}

std::string tallyDate(Date d) {
  year_month_day ymd{d};
  return fmt::format("{:04d}{:02d}{:02d}", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
}

// Bytes other than these five pass unchanged, so the UTF-8 in a name like "Café Mocha Pvt Ltd"
// stays whole.
void appendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
}

Company::Company(CompanyOptions opts) : opts_(std::move(opts)) {
  // The prefix has a generator of its own, so drawing more or fewer numbers for it leaves ledgers
  // and vouchers as they were.
  Rng r{(opts_.seed * 7919) + 17};
  // The masks keep each part within its width; the fixed 4 and 8 stand where a random UUID has its
  // version and variant.
  guidPrefix_ =
      fmt::format("{:08x}-{:04x}-4{:03x}-8{:03x}-{:012x}", r.next() & 0xFFFFFFFF, r.next() & 0xFFFF,
                  r.next() & 0xFFF, r.next() & 0xFFF, r.next() & 0xFFFFFFFFFFFF);
  makeMasters();
  makeVouchers();
}

// The master id fills the last eight hex digits: 258 ends the result in "-00000102".
std::string Company::guid(int64_t masterId) const {
  return fmt::format("{}-{:08x}", guidPrefix_, masterId);
}

void Company::makeMasters() {
  groups_ = {
      {"Current Assets", ""},
      {"Current Liabilities", ""},
      {"Sundry Debtors", "Current Assets"},
      {"Retail Debtors", "Sundry Debtors"},
      {"Sundry Creditors", "Current Liabilities"},
      {"Bank Accounts", "Current Assets"},
      {"Cash-in-Hand", "Current Assets"},
      {"Duties & Taxes", "Current Liabilities"},
      {"Sales Accounts", ""},
      {"Purchase Accounts", ""},
      {"Indirect Expenses", ""},
      {"Capital Account", ""},
  };
  Rng r{opts_.seed};
  // Appends a ledger and returns its index, which vouchers and entries() use from then on. The
  // master id is the index plus one, so the order of the calls below fixes the ids.
  auto add = [&](Ledger l) {
    l.masterId = static_cast<int64_t>(ledgers_.size()) + 1;
    ledgers_.push_back(std::move(l));
    return ledgers_.size() - 1;
  };
  sales_ = add({.name = "Sales @ 18%", .parent = "Sales Accounts"});
  salesReturns_ = add({.name = "Sales Returns", .parent = "Sales Accounts"});
  purchase_ = add({.name = "Purchase @ 18%", .parent = "Purchase Accounts"});
  bank_ = add({.name = "HDFC Bank", .parent = "Bank Accounts"});
  cash_ = add({.name = "Cash", .parent = "Cash-in-Hand"});
  cgst_ = add({.name = "Output CGST", .parent = "Duties & Taxes"});
  sgst_ = add({.name = "Output SGST", .parent = "Duties & Taxes"});
  igst_ = add({.name = "Output IGST", .parent = "Duties & Taxes"});
  inputGst_ = add({.name = "Input GST", .parent = "Duties & Taxes"});
  rent_ = add({.name = "Rent", .parent = "Indirect Expenses"});
  salaries_ = add({.name = "Salaries", .parent = "Indirect Expenses"});
  int n = 0;
  for (const char* name : kDebtorNames) {
    const char* state = kStates[r.next() % std::size(kStates)];
    // Every fourth name, beginning with Mehta Textiles at n = 3, is filed under Retail Debtors.
    // The credit period is 15, 30, 45 or 60 days.
    debtors_.push_back(
        add({.name = name,
             .parent = n++ % 4 == 3 ? "Retail Debtors" : "Sundry Debtors",
             .gstin = fmt::format("27AAB{:05d}C1Z{}", r.next() % 100000, r.next() % 10),
             .state = state,
             .creditDays = static_cast<int>(15 * r.range(1, 4))}));
  }
  for (const char* name : kCreditorNames) {
    creditors_.push_back(
        add({.name = name,
             .parent = "Sundry Creditors",
             .gstin = fmt::format("29AAC{:05d}D1Z{}", r.next() % 100000, r.next() % 10),
             .state = kStates[r.next() % std::size(kStates)]}));
  }
  // Parties with no bills: two that never traded, and one carrying an
  // opening balance no bill stands behind, so its balance and its bills
  // do not reconcile.
  add({.name = "Kaveri Agencies",
       .parent = "Sundry Debtors",
       .state = "Karnataka",
       .creditDays = 30});
  // The indexes of these parties are not put in debtors_, so makeVouchers() cannot pick them and
  // isDebtor() is false for them.
  add({.name = "Lotus Home Needs", .parent = "Retail Debtors", .state = "Maharashtra"});
  add({.name = "Meridian Exports",
       .parent = "Sundry Debtors",
       .state = "Gujarat",
       .creditDays = 45,
       .opening = -1'875'000});
  // Capital Account is added before the extra customers, so their openings are summed ahead with
  // the formula of the loop below. The two must change together, or the openings no longer add up
  // to zero.
  int64_t openings = -1'875'000;
  for (int i = 1; i <= opts_.extraDebtors; ++i) openings -= int64_t{100} * ((i % 997) + 1);
  // The owners' capital balances the openings, as Tally insists.
  add({.name = "Capital Account", .parent = "Capital Account", .opening = -openings});
  // Openings run from 200 paise at i = 1 to 99700 at i = 996, then start again from 100 at i =
  // 997.
  for (int i = 1; i <= opts_.extraDebtors; ++i) {
    add({.name = fmt::format("Customer {:06d}", i),
         .parent = "Sundry Debtors",
         .state = "Maharashtra",
         .creditDays = 30,
         .opening = -static_cast<int64_t>(100 * (i % 997 + 1))});
  }
}

void Company::makeVouchers() {
  // Altering the seed gives the vouchers a different sequence from the one makeMasters() draws.
  Rng r{opts_.seed ^ 0xD1B54A32D192ED03ULL};
  // One counter per voucher type, so numbers run from 1 within each type.
  int32_t numbers[7] = {};
  std::vector<int64_t> settled;  // per voucher: paise settled so far (sales only)
  std::deque<int32_t> open;      // recent sales with a balance left
  int64_t masterId = 1000;
  // Going day by day leaves vouchers_ sorted by date. The binary searches in edit() and the early
  // stops in closingBalances() and openBills() depend on that order.
  for (Date d = opts_.from; d <= opts_.to; d += days{1}) {
    // A perDay of 10 gives 5 to 15 vouchers; a perDay of 1 gives none or one.
    int64_t count = r.range(opts_.perDay / 2, opts_.perDay + (opts_.perDay / 2));
    for (int64_t k = 0; k < count; ++k) {
      Voucher v{.date = d,
                .type = VoucherType::Journal,
                .party = 0,
                .number = 0,
                .amount = 0,
                .tax = 0,
                .bill = -1,
                .masterId = ++masterId};
      // Out of 100 draws about 40 are sales, 22 receipts, 3 credit notes, 13 purchases, 12
      // payments, 6 journals and 4 contras. While no bill is open, the 25 for receipts and credit
      // notes become purchases.
      int pick = static_cast<int>(r.next() % 100);
      if (pick < 40) {
        v.type = VoucherType::Sales;
        v.party = static_cast<uint16_t>(debtors_[r.next() % debtors_.size()]);
        // Whole rupees turned into paise, so 18% comes out exact: a net of 50000 has 9000 tax and
        // a total of 59000.
        int64_t net = r.range(500, 250000) * 100;
        v.tax = net * 18 / 100;
        v.amount = net + v.tax;
      } else if (pick < 65 && !open.empty()) {
        v.type = pick < 62 ? VoucherType::Receipt : VoucherType::CreditNote;
        // Chooses among the eight oldest bills still in the queue, so older sales tend to be
        // settled first.
        size_t at = r.next() % std::min<size_t>(open.size(), 8);
        int32_t bill = open[at];
        // s refers into vouchers_, so it must not be used after the push_back below, which may
        // move the elements.
        const Voucher& s = vouchers_[static_cast<size_t>(bill)];
        int64_t left = s.amount - settled[static_cast<size_t>(bill)];
        // With 59000 left on a sale of 59000, a receipt pays all of it in 60 cases of 100 and
        // otherwise 29500. A credit note takes a tenth of the sale, 5900, but no more than is
        // left.
        int64_t pay = left / 2;
        if (v.type == VoucherType::CreditNote)
          pay = std::min(left, s.amount / 10);
        else if (r.chance(60))
          pay = left;
        // Half of a single paisa is 0; paying the rest instead lets the bill close.
        if (pay <= 0) pay = left;
        v.party = s.party;
        v.bill = bill;
        v.amount = pay;
        settled[static_cast<size_t>(bill)] += pay;
        if (settled[static_cast<size_t>(bill)] >= s.amount)
          open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
      } else if (pick < 78) {
        v.type = VoucherType::Purchase;
        v.party = static_cast<uint16_t>(creditors_[r.next() % creditors_.size()]);
        int64_t net = r.range(1000, 150000) * 100;
        v.tax = net * 18 / 100;
        v.amount = net + v.tax;
      } else if (pick < 90) {
        v.type = VoucherType::Payment;
        v.party = static_cast<uint16_t>(creditors_[r.next() % creditors_.size()]);
        v.amount = r.range(1000, 80000) * 100;
      } else if (pick < 96) {
        v.type = VoucherType::Journal;
        v.amount = r.range(5000, 60000) * 100;
      } else {
        v.type = VoucherType::Contra;
        v.amount = r.range(1000, 20000) * 100;
      }
      // The type must be final by now, since it selects the counter.
      v.number = ++numbers[static_cast<int>(v.type)];
      vouchers_.push_back(v);
      // Keeps settled as long as vouchers_, so that one index fits both.
      settled.push_back(0);
      if (v.type == VoucherType::Sales) {
        open.push_back(static_cast<int32_t>(vouchers_.size() - 1));
        if (open.size() > 64) open.pop_front();  // the oldest stay unpaid
      }
    }
  }
  // Ledgers use their master ids as alter ids, so vouchers carry on after them. With no extra
  // debtors there are 43 ledgers, the first voucher gets 44, and 100 vouchers end at 143.
  firstVoucherAlterId_ = static_cast<int64_t>(ledgers_.size()) + 1;
  lastAlterId_ = firstVoucherAlterId_ + static_cast<int64_t>(vouchers_.size()) - 1;
}

std::vector<size_t> Company::edit(const EditRequest& req) {
  std::unique_lock lock(mu_);
  std::vector<size_t> changed;
  // Narrows to the vouchers dated from..to, both days included. The stored dates count here, so a
  // voucher backdated by an earlier edit is still found under its first date.
  auto lo = vouchers_.begin();
  auto hi = vouchers_.end();
  if (req.from)
    lo = std::lower_bound(lo, hi, *req.from, [](const Voucher& v, Date d) { return v.date < d; });
  if (req.to)
    hi = std::upper_bound(lo, hi, *req.to, [](Date d, const Voucher& v) { return d < v.date; });
  // An empty range, or a from later than to, ends here; n would otherwise be 0 and is the divisor
  // below.
  if (lo >= hi) return changed;
  auto first = static_cast<size_t>(lo - vouchers_.begin());
  auto n = static_cast<size_t>(hi - lo);
  // The round number gives repeated requests different picks, while the same series of calls on
  // the same seed repeats them.
  Rng r{(opts_.seed * 31) + static_cast<uint64_t>(++editRound_)};
  for (int k = 0; k < req.count; ++k) {
    // One voucher can be picked more than once. It then appears that often in the result, its
    // count rises each time, and its last alter id stands.
    size_t i = first + (r.next() % n);
    Edit& e = edits_[i];
    e.alterId = ++lastAlterId_;
    e.count++;
    // Without a new date, one set by an earlier edit stays in force.
    if (req.backdateTo) e.date = req.backdateTo;
    changed.push_back(i);
  }
  return changed;
}

int64_t Company::lastAlterId() const {
  std::shared_lock lock(mu_);
  return lastAlterId_;
}

// An unedited voucher's id follows from its position: with a first id of 44, index 2 has 46. An
// edit replaces it with a number above those given out before.
int64_t Company::alterId(size_t i) const {
  std::shared_lock lock(mu_);
  auto it = edits_.find(i);
  return it != edits_.end() ? it->second.alterId : firstVoucherAlterId_ + static_cast<int64_t>(i);
}

// Returns a copy made under the lock, so the caller can walk through it while edit() goes on.
std::map<size_t, Edit> Company::edits() const {
  std::shared_lock lock(mu_);
  return edits_;
}

int Company::ledgerIndex(const std::string& name) const {
  for (size_t i = 0; i < ledgers_.size(); ++i) {
    if (ledgers_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// True only for parties from kDebtorNames, the ones that can have sales; the extra customers do
// not count.
bool Company::isDebtor(size_t ledger) const {
  return std::ranges::find(debtors_, ledger) != debtors_.end();
}

// Gives pairs of ledger index and signed paise. A sale of 59000 with 9000 tax to a party in
// Maharashtra yields -59000, 50000, 4500 and 4500; to another state the tax is one IGST line of
// 9000.
std::vector<std::pair<size_t, int64_t>> Company::entries(size_t i) const {
  const Voucher& v = vouchers_[i];
  int64_t net = v.amount - v.tax;
  // The type is tested first because journals and contras have no party; their 0 is just a filler.
  bool local = v.type == VoucherType::Sales && ledgers_[v.party].state == "Maharashtra";
  switch (v.type) {
    case VoucherType::Sales:
      // SGST takes what CGST leaves, so an odd paisa is not lost: 9001 splits into 4500 and 4501.
      if (local)
        return {
            {v.party, -v.amount}, {sales_, net}, {cgst_, v.tax / 2}, {sgst_, v.tax - (v.tax / 2)}};
      return {{v.party, -v.amount}, {sales_, net}, {igst_, v.tax}};
    case VoucherType::Purchase:
      return {{v.party, v.amount}, {purchase_, -net}, {inputGst_, -v.tax}};
    case VoucherType::Receipt: return {{v.party, v.amount}, {bank_, -v.amount}};
    case VoucherType::CreditNote: return {{salesReturns_, -v.amount}, {v.party, v.amount}};
    case VoucherType::Payment: return {{v.party, -v.amount}, {bank_, v.amount}};
    // The parity of i picks the expense, and writeVoucher() picks the narration by the parity of
    // masterId. As masterId is 1001 + i, an even i gives Salaries along with the salary text.
    case VoucherType::Journal: return {{i % 2 ? rent_ : salaries_, -v.amount}, {cash_, v.amount}};
    case VoucherType::Contra: return {{cash_, -v.amount}, {bank_, v.amount}};
  }
  return {};
}

// Appends voucher i. The caller passes its edit, or null when there is none, so no lock is taken
// here.
void Company::writeVoucher(std::string& out, size_t i, const Edit* edit) const {
  // Works on a copy, so a backdated edit shows in the output without disturbing the date order of
  // vouchers_.
  Voucher v = vouchers_[i];
  if (edit && edit->date) v.date = *edit->date;
  auto type = static_cast<size_t>(v.type);
  bool hasParty = v.type != VoucherType::Journal && v.type != VoucherType::Contra;
  std::string g = guid(v.masterId);
  int64_t alter = edit ? edit->alterId : firstVoucherAlterId_ + static_cast<int64_t>(i);
  auto bi = std::back_inserter(out);
  fmt::format_to(
      bi,
      "    <VOUCHER REMOTEID=\"{}\" VCHKEY=\"{}-{:08x}:{:08x}\" VCHTYPE=\"{}\" ACTION=\"Create\" "
      "OBJVIEW=\"{}\">\r\n",
      g, guidPrefix_, julianDay(v.date), v.number, kTypeNames[type], kViews[type]);
  field(out, "     ", "DATE", "Date", tallyDate(v.date));
  field(out, "     ", "GUID", "String", g);
  // Tally marks its built-in values with &#4;, which strict parsers refuse.
  if (!hasParty) out += "     <STATENAME TYPE=\"String\">&#4; Not Applicable</STATENAME>\r\n";
  field(out, "     ", "VOUCHERTYPENAME", "String", kTypeNames[type]);
  field(out, "     ", "VOUCHERNUMBER", "String", voucherNumber(v.type, v.number));
  if (v.type == VoucherType::Sales || v.type == VoucherType::Purchase) {
    field(out, "     ", "REFERENCE", "String", fmt::format("PO-{}", 4000 + v.number));
  }
  std::string narration =
      v.type == VoucherType::Journal && v.masterId % 2 == 1 ? kNarrations[7] : kNarrations[type];
  // The running count changes the text with each edit, so a revised voucher differs in more than
  // its alter id.
  if (edit) narration += fmt::format(" (revised {})", edit->count);
  field(out, "     ", "NARRATION", "String", narration);
  if (hasParty) {
    const Ledger& p = ledgers_[v.party];
    field(out, "     ", "PARTYLEDGERNAME", "String", p.name);
    field(out, "     ", "PARTYNAME", "String", p.name);
    field(out, "     ", "PARTYGSTIN", "String", p.gstin);
  }
  field(out, "     ", "ISCANCELLED", "Logical", "No");
  fmt::format_to(bi, "     <MASTERID TYPE=\"Number\"> {}</MASTERID>\r\n", v.masterId);
  fmt::format_to(bi, "     <ALTERID TYPE=\"Number\"> {}</ALTERID>\r\n", alter);
  for (auto [ledger, amount] : entries(i)) {
    const Ledger& l = ledgers_[ledger];
    out += "     <ALLLEDGERENTRIES.LIST>\r\n";
    field(out, "      ", "LEDGERNAME", "String", l.name);
    // Negative amounts are debits, which Tally marks as deemed positive.
    field(out, "      ", "ISDEEMEDPOSITIVE", "Logical", amount < 0 ? "Yes" : "No");
    field(out, "      ", "ISPARTYLEDGER", "Logical", hasParty && ledger == v.party ? "Yes" : "No");
    field(out, "      ", "AMOUNT", "Amount", formatAmount(amount));
    // Payments fail this test, as their party is a creditor. They must, because their bill is -1
    // and would be used as an index below.
    if (hasParty && ledger == v.party && (isDebtor(ledger) || v.type == VoucherType::Purchase)) {
      bool newRef = v.type == VoucherType::Sales || v.type == VoucherType::Purchase;
      // A sale or purchase opens a bill under its own number; a receipt or credit note names the
      // sale it settles.
      const Voucher& billOf = newRef ? v : vouchers_[static_cast<size_t>(v.bill)];
      out += "      <BILLALLOCATIONS.LIST>\r\n";
      field(out, "       ", "NAME", "String", voucherNumber(billOf.type, billOf.number));
      field(out, "       ", "BILLTYPE", "String", newRef ? "New Ref" : "Agst Ref");
      if (newRef) creditPeriod(out, "       ", v.date, l.creditDays);
      field(out, "       ", "AMOUNT", "Amount", formatAmount(amount));
      out += "      </BILLALLOCATIONS.LIST>\r\n";
    } else {
      out += "      <BILLALLOCATIONS.LIST>       </BILLALLOCATIONS.LIST>\r\n";
    }
    out += "     </ALLLEDGERENTRIES.LIST>\r\n";
  }
  out += "     <LEDGERENTRIES.LIST>      </LEDGERENTRIES.LIST>\r\n";
  out += "     <ALLINVENTORYENTRIES.LIST>      </ALLINVENTORYENTRIES.LIST>\r\n";
  out += "    </VOUCHER>\r\n";
}

// Starts from the openings and adds the entries up to and including asOf. A sale of 59000 and a
// receipt of 29500 leave a party without opening at -29500. Dates changed by edits are not
// considered.
std::vector<int64_t> Company::closingBalances(Date asOf) const {
  std::vector<int64_t> bal(ledgers_.size(), 0);
  for (size_t l = 0; l < ledgers_.size(); ++l) bal[l] = ledgers_[l].opening;
  for (size_t i = 0; i < vouchers_.size() && vouchers_[i].date <= asOf; ++i) {
    for (auto [ledger, amount] : entries(i)) bal[ledger] += amount;
  }
  return bal;
}

// The closing balance comes from the caller, so closingBalances() can be run once for many
// ledgers.
void Company::writeLedger(std::string& out, size_t i, int64_t closing) const {
  const Ledger& l = ledgers_[i];
  out += "    <LEDGER NAME=\"";
  appendEscaped(out, l.name);
  out += "\" RESERVEDNAME=\"\">\r\n";
  field(out, "     ", "NAME", "String", l.name);
  field(out, "     ", "PARENT", "String", l.parent);
  field(out, "     ", "GUID", "String", guid(l.masterId));
  fmt::format_to(std::back_inserter(out), "     <MASTERID TYPE=\"Number\"> {}</MASTERID>\r\n",
                 l.masterId);
  // No edit touches a ledger, so its alter id stays equal to its master id.
  fmt::format_to(std::back_inserter(out), "     <ALTERID TYPE=\"Number\"> {}</ALTERID>\r\n",
                 l.masterId);
  field(out, "     ", "CLOSINGBALANCE", "Amount", formatAmount(closing));
  field(out, "     ", "OPENINGBALANCE", "Amount", formatAmount(l.opening));
  field(out, "     ", "PARTYGSTIN", "String", l.gstin);
  if (l.state.empty()) {
    out += "     <LEDGERSTATENAME TYPE=\"String\">&#4; Not Applicable</LEDGERSTATENAME>\r\n";
  } else {
    field(out, "     ", "LEDGERSTATENAME", "String", l.state);
  }
  if (l.creditDays > 0) {
    fmt::format_to(
        std::back_inserter(out),
        "     <BILLCREDITPERIOD TYPE=\"Due Date\" P=\"{} Days\">{} Days</BILLCREDITPERIOD>\r\n",
        l.creditDays, l.creditDays);
  }
  out += "    </LEDGER>\r\n";
}

void Company::writeGroup(std::string& out, const Group& g, int64_t closing) {
  out += "    <GROUP NAME=\"";
  appendEscaped(out, g.name);
  out += "\" RESERVEDNAME=\"\">\r\n";
  field(out, "     ", "NAME", "String", g.name);
  field(out, "     ", "PARENT", "String", g.parent);
  field(out, "     ", "CLOSINGBALANCE", "Amount", formatAmount(closing));
  out += "    </GROUP>\r\n";
}

// Lists sales with a balance on asOf, in voucher order because the map is keyed by index. Balances
// are negative while money is owed: -59000 plus a receipt of 29500 stays listed at -29500, and one
// that reaches 0 is left out.
std::vector<Company::Bill> Company::openBills(Date asOf) const {
  std::map<size_t, int64_t> open;  // sales voucher -> balance
  for (size_t i = 0; i < vouchers_.size() && vouchers_[i].date <= asOf; ++i) {
    const Voucher& v = vouchers_[i];
    if (v.type == VoucherType::Sales) open[i] = -v.amount;
    if ((v.type == VoucherType::Receipt || v.type == VoucherType::CreditNote) && v.bill >= 0) {
      // A settlement comes after its sale in vouchers_, so the sale's balance is already in the
      // map.
      open[static_cast<size_t>(v.bill)] += v.amount;
    }
  }
  std::vector<Bill> bills;
  for (auto [voucher, closing] : open) {
    if (closing != 0) bills.push_back({voucher, closing});
  }
  return bills;
}

// The sale supplies the name, date, party and opening amount; only the closing balance comes from
// b, in the sign openBills() gave it.
void Company::writeBill(std::string& out, const Bill& b) const {
  const Voucher& v = vouchers_[b.voucher];
  std::string name = voucherNumber(v.type, v.number);
  out += "    <BILLS NAME=\"";
  appendEscaped(out, name);
  out += "\">\r\n";
  field(out, "     ", "NAME", "String", name);
  field(out, "     ", "PARENT", "String", ledgers_[v.party].name);
  field(out, "     ", "BILLDATE", "Date", tallyDate(v.date));
  creditPeriod(out, "     ", v.date, ledgers_[v.party].creditDays);
  field(out, "     ", "OPENINGBALANCE", "Amount", formatAmount(-v.amount));
  field(out, "     ", "CLOSINGBALANCE", "Amount", formatAmount(b.closing));
  field(out, "     ", "ISADVANCE", "Logical", "No");
  field(out, "     ", "ISTDSREF", "Logical", "No");
  fmt::format_to(std::back_inserter(out), "     <BILLID TYPE=\"Number\"> {}</BILLID>\r\n",
                 v.masterId);
  field(out, "     ", "CLEAREDON", "Date", "");
  field(out, "     ", "BASECLOSING", "Amount", formatAmount(b.closing));
  field(out, "     ", "FINALBALANCE", "Amount", formatAmount(b.closing));
  out += "    </BILLS>\r\n";
}

// The names are string literals, so the pointer stays valid for the whole run.
const char* voucherTypeName(VoucherType t) { return kTypeNames[static_cast<size_t>(t)]; }

}  // namespace tavrix::sim
