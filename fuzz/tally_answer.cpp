// Tally's answers as the handshake, the counter check and an export's head
// read them. Any bytes give text or nothing; what is found is trimmed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/check.h"
#include "tally/client.h"
#include "tally/parse.h"

using namespace tavrix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);

  if (auto product = tally::greetingProduct(in)) {
    // Trimmed, then " Edit Log" cut off with nothing more trimmed: blanks
    // may end it only where that ending was.
    FUZZ_CHECK(!product->empty());
    FUZZ_CHECK(trimSpace(*product).data() == product->data());
    FUZZ_CHECK(trimSpace(*product).size() == product->size() ||
               trimSpace(*product + " Edit Log").size() == product->size() + 9);
  }

  auto [result, lineError] = tally::parseResult(in);
  FUZZ_CHECK(trimSpace(result) == result);
  FUZZ_CHECK(trimSpace(lineError) == lineError);

  std::string refusal;
  int64_t counter = tally::alterCounterOf(in, refusal);
  FUZZ_CHECK(counter >= -1);
  FUZZ_CHECK(refusal.empty() || counter == -1);

  std::string sniffed = tally::sniffLineError(in);
  FUZZ_CHECK(trimSpace(sniffed) == sniffed);
  (void)toLowerASCII(tally::normalizeEncoding(in)).find("unknown request");

  std::string tag = tally::extractTag(in, "RESULT");
  FUZZ_CHECK(tag.size() <= in.size());
  return 0;
}
