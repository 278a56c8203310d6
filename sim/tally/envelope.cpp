/*
 * Turns a request body into a flat map of element text with one pass of the Expat parser. The Scan
 * callbacks keep a stack of open element names, and text is filed under the key built from its top
 * two entries, so onStart must push before the key is taken and onEnd must pop afterwards.
 */
#include "sim/tally/envelope.h"

#include <expat.h>

#include <memory>
#include <vector>

namespace tavrix::sim {

namespace {

struct Scan {
  Envelope env;
  std::vector<std::string> stack;

  static std::string upper(const char* s) {
    std::string out(s);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
  }
  // For ENVELOPE, HEADER, ID on the stack this gives "HEADER/ID"; the root element has an empty
  // parent and gives "/ENVELOPE".
  std::string key() const {
    if (stack.empty()) return {};
    std::string parent = stack.size() > 1 ? stack[stack.size() - 2] : "";
    return parent + "/" + stack.back();
  }
  static void onStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto* s = static_cast<Scan*>(self);
    s->stack.push_back(upper(name));
    if (s->stack.back() == "COLLECTION" && s->env.collectionName.empty()) {
      for (int i = 0; attrs[i] != nullptr; i += 2) {
        if (upper(attrs[i]) == "NAME") s->env.collectionName = attrs[i + 1];
      }
    }
    // Records an element even without text, so has() finds it, and leaves text already stored
    // under the key alone.
    s->env.fields.try_emplace(s->key());
  }
  static void onEnd(void* self, const XML_Char* /*name*/) {
    auto* s = static_cast<Scan*>(self);
    if (!s->stack.empty()) s->stack.pop_back();
  }
  static void onText(void* self, const XML_Char* text, int len) {
    auto* s = static_cast<Scan*>(self);
    // Expat may deliver one text in several pieces, hence the append.
    s->env.fields[s->key()].append(text, static_cast<size_t>(len));
  }
};

}  // namespace

std::optional<Envelope> parseEnvelope(std::string_view body) {
  // The limit of 1 MiB also keeps the cast to int below in range.
  if (body.size() > (1 << 20)) return std::nullopt;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> p(XML_ParserCreate("UTF-8"),
                                                                 &XML_ParserFree);
  if (!p) return std::nullopt;
  Scan scan;
  XML_SetUserData(p.get(), &scan);
  XML_SetElementHandler(p.get(), &Scan::onStart, &Scan::onEnd);
  XML_SetCharacterDataHandler(p.get(), &Scan::onText);
  if (XML_Parse(p.get(), body.data(), static_cast<int>(body.size()), 1) != XML_STATUS_OK)
    return std::nullopt;
  return std::move(scan.env);
}

}  // namespace tavrix::sim
