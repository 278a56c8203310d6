// The guard between a run and the company open in Tally: a run exports the
// open company, so it must be the one the run was started for.
#include "app/sync/run.h"
#include "base/text.h"

namespace tavrix::sync {

Status checkOpenCompany(cloudapi::Client& cloud, const std::string& tallyCompany,
                        const std::string& companyId) {
  auto list = cloud.ListCompanies();
  if (!list) return fail(list.error());
  auto match = cloudapi::matchServerCompany(*list, tallyCompany);
  if (!match) return fail(match.error());
  if (*match && (*match)->ID == companyId) return {};

  // The page resolved its company a while ago; Tally has moved on since.
  std::string started = companyId;
  for (const auto& c : *list) {
    if (c.ID == companyId) started = c.Name;
  }
  return fail(errorf(
      "Tally now has {} open, not {} that this sync is for \u2014 open {} in Tally, or reopen the "
      "Dashboard in a minute to link {}.",
      quote(tallyCompany), quote(started), quote(started), quote(tallyCompany)));
}

}  // namespace tavrix::sync
