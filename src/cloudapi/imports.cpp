// Import history, the attention flag, refetch acknowledgements and the two
// CSV files the service makes for a job.
#include "base/text.h"
#include "cloudapi/client.h"

namespace tavrix::cloudapi {

namespace {

const std::string kImportPath = "/api/org/tally/day-book/import/";
// A job's CSV lists parties or vouchers of one upload: a few MB at most.
constexpr size_t kMaxCSVBytes = 16 << 20;

}  // namespace

Result<std::optional<std::vector<ImportJob>>> Client::ListImports(const std::string& companyId,
                                                                  bool ongoing) {
  std::multimap<std::string, std::string> q;
  if (!companyId.empty()) q.emplace("companyId", companyId);
  if (ongoing) q.emplace("ongoing", "true");
  std::string path = "/api/org/tally/day-book/imports";
  if (!q.empty()) path += "?" + encodeQuery(q);

  std::optional<std::vector<ImportJob>> list;
  auto body = doJSON("GET", path, nullptr, [&](const json& j) { return decodeData(j, list); });
  if (!body) return fail(body.error());
  return list;
}

Status Client::DismissImportFlag(const std::string& jobId) {
  json empty = json::object();
  auto body = doJSON("POST", kImportPath + pathEscape(jobId) + "/dismiss-flag", &empty);
  if (!body) return fail(body.error());
  return {};
}

Status Client::MarkRefetchDone(const std::string& refetchId) {
  json empty = json::object();
  auto body =
      doJSON("POST", "/api/org/tally/day-book/refetch/" + pathEscape(refetchId) + "/done", &empty);
  if (!body) return fail(body.error());
  return {};
}

Result<int64_t> Client::DownloadImportCSV(const std::string& jobId, const std::string& kind,
                                          FileWriter& out) {
  // The kind goes in as given: the application checks it before calling.
  auto r = newRawRequest(Context::background(), "GET",
                         kImportPath + pathEscape(jobId) + "/" + kind + ".csv", "", nullptr);
  if (!r) return fail(r.error());
  auto resp = sendRaw(http_, std::move(*r));
  if (!resp) return fail(resp.error());
  if (resp->status != 200) return fail(decodeAPIError(*resp));

  struct Closer {
    net::Response& r;
    ~Closer() { (void)r.body->close(); }
  } closer{*resp};
  char buf[64 * 1024];
  int64_t total = 0;
  for (;;) {
    auto n = resp->body->read(buf);
    if (!n) return fail(wrapTransport(n.error()));
    if (*n == 0) return total;
    total += static_cast<int64_t>(*n);
    if (total > static_cast<int64_t>(kMaxCSVBytes)) {
      return fail(wrap("read response", errorf("file larger than {} bytes", kMaxCSVBytes)));
    }
    if (auto st = out.write(std::span<const char>(buf, *n)); !st) return fail(st.error());
  }
}

}  // namespace tavrix::cloudapi
