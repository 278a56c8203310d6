// The demo company of the Tally simulator: ledgers, groups and a Day Book of
// vouchers generated from a seed over a date span, deterministic for a seed.
//
// Vouchers are kept as compact records; their XML is written on demand, a
// batch at a time, so an export of any size costs only its write buffer.
// Edits raise AlterIds. Thread-safe: edits take a lock that exports share.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace tavrix::sim {

using Date = std::chrono::sys_days;

enum class VoucherType : uint8_t { Sales, Purchase, Receipt, Payment, Journal, Contra, CreditNote };

struct Ledger {
  std::string name;
  std::string parent;  // group
  std::string gstin;
  std::string state;
  int creditDays = 0;
  int64_t masterId = 0;
  int64_t opening = 0;  // paise; debit negative
};

struct Group {
  std::string name;
  std::string parent;  // empty for primary groups
};

struct Voucher {
  Date date;
  VoucherType type;
  uint16_t party;  // ledger index; unused for journals and contras
  int32_t number;  // per voucher type
  int64_t amount;  // paise, positive; the total including tax
  int64_t tax;     // paise, part of amount (sales and purchases)
  int32_t bill;    // for receipts and credit notes: the sales voucher settled; -1 otherwise
  int64_t masterId;
};

struct CompanyOptions {
  uint64_t seed = 1;
  Date from = Date{std::chrono::year{2024} / std::chrono::April / 1};
  Date to = Date{std::chrono::year{2025} / std::chrono::March / 31};
  int perDay = 8;  // average vouchers a day
  std::string name = "Demo Traders Pvt Ltd";
  // Debtor ledgers without vouchers added after the usual masters, to make
  // the ledger collections as large as a benchmark needs.
  int extraDebtors = 0;
};

// One edit of a voucher: the AlterId it now has, how often it changed and,
// when it was back-dated, the date it now carries.
struct Edit {
  int64_t alterId = 0;
  int count = 0;
  std::optional<Date> date;
};

// Which vouchers an edit touches: `count` of those dated within [from, to]
// (the whole Day Book when unset), chosen from the seed and the edit round.
// With backdateTo set, each chosen voucher also moves to that date, as a
// user correcting a voucher's date does.
struct EditRequest {
  int count = 1;
  std::optional<Date> from, to;
  std::optional<Date> backdateTo;
};

class Company {
 public:
  explicit Company(CompanyOptions opts);

  const std::string& name() const { return opts_.name; }
  const std::vector<Ledger>& ledgers() const { return ledgers_; }
  const std::vector<Group>& groups() const { return groups_; }
  const std::vector<Voucher>& vouchers() const { return vouchers_; }
  std::string guid(int64_t masterId) const;

  // Re-saves the vouchers the request picks; returns their indexes. Each
  // gets the next AlterId.
  std::vector<size_t> edit(const EditRequest& req);
  int64_t lastAlterId() const;
  // The AlterId of voucher i as of now.
  int64_t alterId(size_t i) const;
  std::map<size_t, Edit> edits() const;

  // XML of one voucher, ledger, bill or group as Tally writes it in a
  // collection export. `edit` may be null.
  void writeVoucher(std::string& out, size_t i, const Edit* edit) const;
  void writeLedger(std::string& out, size_t i, int64_t closing) const;
  static void writeGroup(std::string& out, const Group& g, int64_t closing);
  // Bills of debtor ledgers still open at `asOf`, written as BILLS objects.
  struct Bill {
    size_t voucher;   // the sales voucher that raised it
    int64_t closing;  // paise, negative: receivable
  };
  std::vector<Bill> openBills(Date asOf) const;
  void writeBill(std::string& out, const Bill& b) const;

  // Ledger closing balances at `asOf` (paise; debit negative).
  std::vector<int64_t> closingBalances(Date asOf) const;

  // Index of a ledger by name, or -1.
  int ledgerIndex(const std::string& name) const;
  bool isDebtor(size_t ledger) const;

 private:
  void makeMasters();
  void makeVouchers();
  // Ledger entries of voucher i: {ledger index, signed amount in paise}.
  std::vector<std::pair<size_t, int64_t>> entries(size_t i) const;

  CompanyOptions opts_;
  std::vector<Group> groups_;
  std::vector<Ledger> ledgers_;
  std::vector<Voucher> vouchers_;
  std::vector<size_t> debtors_, creditors_;
  size_t sales_ = 0, salesReturns_ = 0, purchase_ = 0, bank_ = 0, cash_ = 0, cgst_ = 0, sgst_ = 0,
         igst_ = 0, inputGst_ = 0, rent_ = 0, salaries_ = 0;
  std::string guidPrefix_;
  int64_t firstVoucherAlterId_ = 0;

  mutable std::shared_mutex mu_;
  std::map<size_t, Edit> edits_;  // guarded by mu_
  int64_t lastAlterId_ = 0;       // guarded by mu_
  int editRound_ = 0;             // guarded by mu_
};

// Helpers shared by the writers.
std::string formatAmount(int64_t paise);     // "-11800.00"; "" for zero
std::string tallyDate(Date d);               // yyyymmdd
const char* voucherTypeName(VoucherType t);  // "Sales", "Credit Note", ...
void appendEscaped(std::string& out, std::string_view s);

}  // namespace tavrix::sim
