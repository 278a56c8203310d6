// Small records App answers the page with, beside those its services own.
#pragma once

#include <string>

#include "base/fields.h"
#include "base/json.h"

namespace tavrix {

// The saved Tally address as the page shows it.
struct TallyConfig {
  std::string host;
  int port = 0;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("host", r.host);
    v("port", r.port);
  }
};
void to_json(json& j, const TallyConfig& v);

struct AppInfo {
  std::string version;
  bool isDev = false;
  std::string platform;
  // Keys in output order.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v("version", r.version);
    v("isDev", r.isDev);
    v("platform", r.platform);
  }
};
void to_json(json& j, const AppInfo& v);

}  // namespace tavrix
