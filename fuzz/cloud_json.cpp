// Every record the agent decodes from the service's JSON answers. The first
// byte picks the answer, the rest is its body. Decoding never faults, and a
// decoded record handed on to the page is written as valid JSON.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io.h"
#include "base/json.h"
#include "cloudapi/client.h"
#include "cloudapi/client_test_peer.h"
#include "fuzz/check.h"

using namespace tavrix;
using namespace tavrix::cloudapi;

namespace {

// What reaches the page goes through to_json and marshalJSON.
template <class T>
void handOn(const T& v) {
  if constexpr (requires(json & j) { to_json(j, v); }) {
    json j;
    to_json(j, v);
    FUZZ_CHECK(parseJSON(marshalJSON(j)).has_value());
  }
}

// A record sent directly (sign-in and session answers).
template <class T>
void direct(const json& j) {
  T v;
  if (fromJSON(j, v)) handOn(v);
}

// A record inside the "data" envelope.
template <class T>
void enveloped(const json& j) {
  T v;
  if (decodeData(j, v)) handOn(v);
}

template <class T>
void envelopedList(const json& j) {
  std::optional<std::vector<T>> list;
  if (decodeData(j, list) && list) {
    for (const T& v : *list) handOn(v);
  }
}

void companies(const json& j) {
  std::optional<std::vector<TallyCompany>> list;
  if (!decodeData(j, list) || !list) return;
  for (const TallyCompany& c : *list) {
    handOn(c);
    auto match = matchServerCompany(*list, c.Name);
    // A name always finds a company: itself or an earlier one folding alike.
    FUZZ_CHECK(!match || match->has_value());
  }
}

void errorAnswer(int status, std::string_view body) {
  net::Response resp;
  resp.status = status;
  resp.body = std::make_unique<StringReader>(std::string(body));
  Error err = ClientTestPeer::decodeAPIError(resp);
  FUZZ_CHECK(!err.text().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t pick = data[0];
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (pick % 13 == 12) {
    errorAnswer(400 + pick % 200, body);
    return 0;
  }
  auto j = parseJSON(body);
  if (!j) return 0;
  switch (pick % 13) {
    case 0: direct<User>(*j); break;
    case 1: direct<SessionInfo>(*j); break;
    case 2: companies(*j); break;
    case 3: enveloped<TallyCompany>(*j); break;
    case 4: enveloped<DayBookCoverage>(*j); break;
    case 5: enveloped<ImportStart>(*j); break;
    case 6: enveloped<ImportJob>(*j); break;
    case 7: envelopedList<ImportJob>(*j); break;
    case 8: enveloped<LedgerImportResult>(*j); break;
    case 9: enveloped<BillsImportResult>(*j); break;
    case 10: enveloped<ReconcileResult>(*j); break;
    case 11: direct<Session>(*j); break;
  }
  return 0;
}
