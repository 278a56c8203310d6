#include "store/db/records.h"

namespace tavrix::store {

void to_json(json& j, const SyncRun& r) { j = writeRecord(r); }
void to_json(json& j, const PendingUpload& p) { j = writeRecord(p); }

}  // namespace tavrix::store
