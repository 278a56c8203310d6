/*
 * Builds the envelopes for day book and edited-voucher exports and hands them to runExport, which
 * gives back an open answer stream or an error.
 */
#include "tally/client.h"

namespace tavrix::tally {

Result<std::unique_ptr<ReadCloser>> Client::ExportDayBook(const Context& ctx,
                                                          std::string_view company, Date from,
                                                          Date to) const {
  return runExport(ctx, collectionTransport_, dayBookRequest(company, from, to), false);
}

Result<std::unique_ptr<ReadCloser>> Client::ExportEditedVouchers(const Context& ctx,
                                                                 std::string_view company,
                                                                 int64_t alterID, Date from,
                                                                 Date to) const {
  // With true, a refusal found in the head of the answer comes back as ErrSweepUnsupported and its
  // text is dropped.
  return runExport(ctx, collectionTransport_, editedVouchersRequest(company, alterID, from, to),
                   true);
}

}  // namespace tavrix::tally
