/*
 * Builds collection envelopes for ledgers, bills and groups and sends them through runExport. The
 * calls pass false as the last argument, so a refusal comes back with Tally's own text or a
 * version hint. The caller owns the returned stream, and closing or destroying it ends the
 * export's deadline.
 */
#include "tally/client.h"

namespace tavrix::tally {

// Shares the Ledger type and kLedgerFetch with ExportAllLedgers; kDebtorFilter is what narrows the
// request.
Result<std::unique_ptr<ReadCloser>> Client::ExportDebtorLedgers(const Context& ctx,
                                                                std::string_view company, Date from,
                                                                Date to) const {
  return runExport(
      ctx, collectionTransport_,
      collectionRequest("TxDebtors", company, "Ledger", kLedgerFetch, kDebtorFilter, from, to),
      false);
}

// Uses a collection name of its own, TxLedgers, and leaves kDebtorFilter out.
Result<std::unique_ptr<ReadCloser>> Client::ExportAllLedgers(const Context& ctx,
                                                             std::string_view company, Date from,
                                                             Date to) const {
  return runExport(ctx, collectionTransport_,
                   collectionRequest("TxLedgers", company, "Ledger", kLedgerFetch, "", from, to),
                   false);
}

Result<std::unique_ptr<ReadCloser>> Client::ExportBillsOutstanding(const Context& ctx,
                                                                   std::string_view company,
                                                                   Date from, Date to) const {
  return runExport(ctx, collectionTransport_,
                   collectionRequest("TxBills", company, "Bills", kBillFetch, "", from, to), false);
}

// Asks for groups with kGroupFetch and, despite the name, passes no debtor filter.
Result<std::unique_ptr<ReadCloser>> Client::ExportDebtorGroups(const Context& ctx,
                                                               std::string_view company, Date from,
                                                               Date to) const {
  return runExport(ctx, collectionTransport_,
                   collectionRequest("TxGroups", company, "Group", kGroupFetch, "", from, to),
                   false);
}

}  // namespace tavrix::tally
