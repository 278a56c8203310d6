// The receivables side of the simulated service: debtor ledgers, open
// bills and the debtor groups of a company, the totals and the
// reconciliation computed from them, and the run reports agents file.
//
// Amounts in Tally's collections are debits when negative; the service
// reports receivables as positive amounts.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "sim/cloud/store.h"
#include "sim/cloud/tally_xml.h"

namespace tavrix::cloudsim {

class Receivables {
 public:
  explicit Receivables(Store& store);

  // collection "debtors": every ledger is a debtor; "all": only those
  // under Sundry Debtors (or a debtor group the service knows) count.
  Result<json> ingestLedgers(const std::string& companyId, const std::string& collection,
                             const std::vector<TallyObject>& ledgers);
  Result<json> ingestBills(const std::string& companyId, const std::vector<TallyObject>& bills);
  Result<json> ingestGroups(const std::string& companyId, const std::vector<TallyObject>& groups);

  Status saveReport(const std::string& companyId, const json& report);
  // Reports of a company (all when empty), oldest first.
  Result<json> reports(const std::string& companyId);

 private:
  Store& store_;
};

}  // namespace tavrix::cloudsim
