// Compressed uploads: the Day Book import and, through postXML, the
// receivables ingest endpoints.
#include "base/text.h"
#include "cloudapi/client.h"

namespace tavrix::cloudapi {

Result<json> Client::postCompressed(const Context& ctx, const std::string& path,
                                    std::string_view contentType, Reader& source,
                                    std::string_view decodeWhat) {
  auto r = newRawRequest(ctx, "POST", path, contentType, gzipStream(source));
  if (!r) return fail(r.error());
  r->req.setHeader("Content-Encoding", "gzip");

  // A client of its own: the JSON path's 30 seconds would cut large files,
  // and so would any total deadline on a slow enough line.
  net::TransportOptions transport = serviceTransport();
  transport.idleTimeout = uploadTimeout_;
  // A second of a 512 kbit/s line: the progress shown stays that close to it.
  transport.unsentLimit = 64 * 1024;
  net::Client http(std::move(transport));
  auto resp = sendRaw(http, std::move(*r));
  if (!resp) return fail(resp.error());
  if (resp->status < 200 || resp->status > 299) return fail(decodeAPIError(*resp));

  auto body = readAll(*resp->body);
  (void)resp->body->close();
  if (!body) return fail(wrap(decodeWhat, body.error()));
  auto j = parseJSON(*body);
  if (!j) return fail(wrap(decodeWhat, j.error()));
  return std::move(*j);
}

Result<ImportStart> Client::UploadDayBookImport(const Context& ctx, const std::string& companyId,
                                                const std::string& fileName, Reader& source,
                                                bool force, const std::string& runId) {
  std::multimap<std::string, std::string> q{
      {"companyId", companyId}, {"fileName", fileName}, {"source", "agent"}};
  if (force) q.emplace("force", "true");
  if (!runId.empty()) q.emplace("runId", runId);

  auto body = postCompressed(ctx, "/api/org/tally/day-book/import?" + encodeQuery(q),
                             "application/octet-stream", source, "decode import response");
  if (!body) return fail(body.error());
  ImportStart start;
  if (auto st = decodeData(*body, start); !st)
    return fail(wrap("decode import response", st.error()));
  return start;
}

}  // namespace tavrix::cloudapi
