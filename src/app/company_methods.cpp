// Company and coverage methods of App. They run without mu: the client is
// copied out first, so a slow server never holds up the settings.
#include "app/app.h"

namespace tavrix {

Result<cloudapi::ResolvedCompany> App::ResolveCompany() {
  tally::HandshakeResult tally = CheckTallyConnection();
  if (tally.status != tally::StatusConnected || tally.company.empty()) {
    return fail("Tally isn't connected or no company is open");
  }
  auto c = cloudClient();
  if (!c) return fail(c.error());
  auto list = (*c)->ListCompanies();
  if (!list) return fail(list.error());
  auto match = cloudapi::matchServerCompany(*list, tally.company);
  if (!match) return fail(match.error());
  if (*match) return cloudapi::ResolvedCompany{(*match)->ID, (*match)->Name, false};

  // Created under the name exactly as Tally reports it.
  auto created = (*c)->CreateCompany(tally.company);
  if (!created) return fail(created.error());
  if (created->Role == "historical") return fail(cloudapi::closedBookError(created->Name));
  return cloudapi::ResolvedCompany{created->ID, created->Name, true};
}

Result<std::vector<cloudapi::TallyCompany>> App::ListServerCompanies() {
  auto c = cloudClient();
  if (!c) return fail(c.error());
  return (*c)->ListCompanies();
}

Result<cloudapi::DayBookCoverage> App::GetDayBookCoverage(const std::string& companyId) {
  auto c = cloudClient();
  if (!c) return fail(c.error());
  return (*c)->GetDayBookCoverage(companyId);
}

}  // namespace tavrix
