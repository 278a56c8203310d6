// Company and coverage methods of App. They run without mu: the client is
// copied out first, so a slow server never holds up the settings.
#include "app/app.h"

namespace tavrix {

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
