// Small helpers the route files share for answering requests the way the
// real service does: JSON bodies, {"code", "message"} errors, bearer tokens.
#pragma once

#include <httplib.h>

#include <string>

#include "base/json.h"
#include "base/text.h"

namespace tavrix::cloudsim {

inline void sendJSON(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(marshalJSON(body), "application/json");
}

inline void sendError(httplib::Response& res, int status, const std::string& message,
                      const std::string& code = "") {
  json body = json::object();
  if (!code.empty()) body["code"] = code;
  body["message"] = message;
  sendJSON(res, status, body);
}

inline void sendInternal(httplib::Response& res, const Error& err) {
  sendError(res, 500, err.text(), "INTERNAL_SERVER_ERROR");
}

// The token of an "Authorization: Bearer …" header; empty when absent.
inline std::string bearer(const httplib::Request& req) {
  std::string h = req.get_header_value("Authorization");
  if (h.size() > 7 && equalFold(h.substr(0, 7), "Bearer "))
    return std::string(trimSpace(h.substr(7)));
  return {};
}

}  // namespace tavrix::cloudsim
