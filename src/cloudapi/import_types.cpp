/*
 * Binds the five import records to JSON in both directions through the shared record helpers. The
 * keys and their output order come from each record's fields template in the header, so a new key
 * is added there and needs no change here. The type name passed to readRecord must match the
 * record beside it.
 */
#include "cloudapi/import_types.h"

#include "cloudapi/types.h"

namespace tavrix::cloudapi {

Status fromJSON(const json& j, ImportStart& out) { return readRecord(j, "ImportStart", out); }
Status fromJSON(const json& j, ImportDateRange& out) {
  return readRecord(j, "ImportDateRange", out);
}
Status fromJSON(const json& j, ImportJobMissingParty& out) {
  return readRecord(j, "ImportJobMissingParty", out);
}
Status fromJSON(const json& j, ImportJobSummary& out) {
  return readRecord(j, "ImportJobSummary", out);
}
Status fromJSON(const json& j, ImportJob& out) { return readRecord(j, "ImportJob", out); }

void to_json(json& j, const ImportStart& v) { j = writeRecord(v); }
void to_json(json& j, const ImportDateRange& v) { j = writeRecord(v); }
void to_json(json& j, const ImportJobMissingParty& v) { j = writeRecord(v); }
void to_json(json& j, const ImportJobSummary& v) { j = writeRecord(v); }
void to_json(json& j, const ImportJob& v) { j = writeRecord(v); }

}  // namespace tavrix::cloudapi
