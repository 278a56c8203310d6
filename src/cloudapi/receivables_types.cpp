/*
 * Binds the receivables records to JSON: each function hands its record to the shared reader or
 * writer, which walks the record's fields() list, so a new key is added there and not here.
 */
#include "cloudapi/receivables_types.h"

namespace tavrix::cloudapi {

Status fromJSON(const json& j, LedgerImportResult& out) {
  return readRecord(j, "LedgerImportResult", out);
}
Status fromJSON(const json& j, BillsImportResult& out) {
  return readRecord(j, "BillsImportResult", out);
}
Status fromJSON(const json& j, ReconcileResult& out) {
  return readRecord(j, "ReconcileResult", out);
}

void to_json(json& j, const LedgerImportResult& v) { j = writeRecord(v); }
void to_json(json& j, const BillsImportResult& v) { j = writeRecord(v); }
void to_json(json& j, const ReconcileResult& v) { j = writeRecord(v); }
// The run step and run report have an encoder only, as they are sent and not read back.
void to_json(json& j, const ReceivablesRunStep& v) { j = writeRecord(v); }
void to_json(json& j, const ReceivablesRunReport& v) { j = writeRecord(v); }

}  // namespace tavrix::cloudapi
