// Companies of the signed-in organisation and the Day Book coverage of one
// of them, and the rule that links the company open in Tally to one.
#include "base/text.h"
#include "cloudapi/client.h"

namespace tavrix::cloudapi {

Result<std::vector<TallyCompany>> Client::ListCompanies() {
  std::optional<std::vector<TallyCompany>> list;
  auto body = doJSON("GET", "/api/org/tally/companies", nullptr,
                     [&](const json& j) { return decodeData(j, list); });
  if (!body) return fail(body.error());
  return list.value_or(std::vector<TallyCompany>{});
}

Result<TallyCompany> Client::CreateCompany(const std::string& name) {
  json in = json::object();
  in["name"] = name;
  TallyCompany company;
  auto body = doJSON("POST", "/api/org/tally/companies", &in,
                     [&](const json& j) { return decodeData(j, company); });
  if (!body) return fail(body.error());
  return company;
}

Result<DayBookCoverage> Client::GetDayBookCoverage(const std::string& companyId) {
  DayBookCoverage cov;
  auto body =
      doJSON("GET", "/api/org/tally/day-book/coverage?" + encodeQuery({{"companyId", companyId}}),
             nullptr, [&](const json& j) { return decodeData(j, cov); });
  if (!body) return fail(body.error());
  return cov;
}

Error closedBookError(const std::string& serverName) {
  return errorf(
      "{} is a closed prior-year book in Tavrix. Open your current company in Tally, then sync "
      "again.",
      quote(serverName));
}

Result<std::optional<TallyCompany>> matchServerCompany(const std::vector<TallyCompany>& companies,
                                                       std::string_view tallyName) {
  std::string_view want = trimSpace(tallyName);
  for (const TallyCompany& c : companies) {
    if (!equalFold(trimSpace(c.Name), want)) continue;
    // The first match decides, even when a later one would be accepted.
    if (c.Role == "historical") return fail(closedBookError(c.Name));
    return std::optional<TallyCompany>{c};
  }
  return std::optional<TallyCompany>{};
}

}  // namespace tavrix::cloudapi
