/*
 * Writes both records as JSON, through their own field lists.
 */
#include "app/app_records.h"

namespace tavrix {

void to_json(json& j, const AppInfo& v) { j = writeRecord(v); }
void to_json(json& j, const TallyConfig& v) { j = writeRecord(v); }

}  // namespace tavrix
