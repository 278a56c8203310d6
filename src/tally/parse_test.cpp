/*
 * Checks the decoding and text helpers against tables of input and expected output, then runs
 * parseResult on tables, on stored answers and on randomly damaged ones. The tables spell out edge
 * cases such as lone surrogates, missing marks and malformed XML. The random test asserts only a
 * size bound, and otherwise relies on the helpers returning at all. utf16 supplies the two-byte
 * inputs for the encoding, parsing and random tests.
 */
#include "tally/parse.h"

#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace tavrix::tally {
namespace {

// Widens each char with a zero byte, so the result is right for ASCII input only. With bom false
// the text has no mark, and normalizeEncoding must leave it alone.
std::string utf16(std::string_view ascii, bool le, bool bom = true) {
  std::string out;
  if (bom) out += le ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : ascii) {
    if (le) {
      out += c;
      // Added as a char, since appending the literal "\0" would add nothing.
      out += '\0';
    } else {
      out += '\0';
      out += c;
    }
  }
  return out;
}

TEST(Encoding, NormalizeEncoding) {
  struct Case {
    std::string in, want;
  };
  // A single FF is too short to be a mark, while a mark with nothing after it gives empty text.
  const Case cases[] = {
      {"", ""},
      {"\xFF", "\xFF"},
      {"<A/>", "<A/>"},
      {"\xEF\xBB\xBF<A/>", "<A/>"},
      {utf16("<R>x</R>", true), "<R>x</R>"},
      {utf16("<R>x</R>", false), "<R>x</R>"},
      {utf16("<R>x</R>", true, false), utf16("<R>x</R>", true, false)},  // no mark: left alone
      {std::string("\xFF\xFE", 2), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(normalizeEncoding(c.in), c.want) << testing::PrintToString(c.in);
}

TEST(Encoding, DecodeUTF16) {
  struct Case {
    std::string in;
    bool le;
    std::string want;
  };
  // The lengths are explicit because a string built from the pointer alone would end at the first
  // zero byte. '=' is 0x3D, so "=\xD8" in little-endian order is the high surrogate D83D. Some
  // literals are split before the "A", which would otherwise be read as another digit of the hex
  // escape.
  const Case cases[] = {
      {std::string("A\0\xE9\0", 4), true, "A\xC3\xA9"},
      {std::string("\0A\x20\x14", 4), false, "A\xE2\x80\x94"},    // em dash
      {std::string("=\xD8\0\xDE", 4), true, "\xF0\x9F\x98\x80"},  // surrogate pair
      {std::string("=\xD8", 2), true, "\xEF\xBF\xBD"},            // lone high
      {std::string("\0\xDE"
                   "A\0",
                   4),
       true,
       "\xEF\xBF\xBD"
       "A"},  // lone low
      {std::string("=\xD8"
                   "A\0",
                   4),
       true,
       "\xEF\xBF\xBD"
       "A"},                                // high then plain
      {std::string("A\0B", 3), true, "A"},  // odd byte ignored
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodeUTF16(c.in, c.le), c.want) << testing::PrintToString(c.in);
}

TEST(Text, StripControlCharsKeepsWhiteSpaceAndHighBytes) {
  // 01, 04 and 1F are dropped; 7F, 80 and FF stay because only values below 0x20 are tested.
  std::string in("a\x01\x04\tb\nc\rd\x1F\x7F\x80\xFF", 13);
  EXPECT_EQ(stripControlChars(in), std::string("a\tb\nc\rd\x7F\x80\xFF"));
}

TEST(Text, ExtractTagAndStripTags) {
  // The first element wins and its entities stay undecoded.
  EXPECT_EQ(extractTag("x<RESULT>A &amp; B</RESULT><RESULT>2</RESULT>", "RESULT"), "A &amp; B");
  // The opening tag must match exactly, so an attribute or another letter case finds nothing.
  EXPECT_EQ(extractTag("<RESULT TYPE=\"String\">A</RESULT>", "RESULT"), "");
  EXPECT_EQ(extractTag("<result>A</result>", "RESULT"), "");
  EXPECT_EQ(extractTag("<RESULT>open", "RESULT"), "");
  EXPECT_EQ(extractTag("</RESULT><RESULT>", "RESULT"), "");

  EXPECT_EQ(stripTags("<RESPONSE>TallyPrime Server is Running</RESPONSE>"),
            "TallyPrime Server is Running");
  // The stray '>' is dropped while the spaces on both sides of it stay, which leaves two spaces
  // between a and b.
  EXPECT_EQ(stripTags("a > b <x<y>> c"), "a  b  c");
  EXPECT_EQ(stripTags("<unclosed text"), "");
}

TEST(ParseResult, Table) {
  struct Case {
    const char* name;
    std::string in;
    std::string result, lineError;
  };
  // The two malformed cases take different paths. The unquoted attribute in <X a=1> stops the
  // parser before RESULT, so the tag search returns raw text with &amp; in it; in the other case
  // "Kept" was gathered before the error, so no search is made. In the charset case C3 A9 would
  // become two characters if the declared ISO-8859-1 were followed.
  const Case cases[] = {
      {"function answer",
       "<ENVELOPE><BODY><DATA><RESULT TYPE=\"String\">Demo Traders Pvt "
       "Ltd</RESULT></DATA></BODY></ENVELOPE>",
       "Demo Traders Pvt Ltd", ""},
      {"entities decoded and trimmed", "<E><RESULT>  Sharma &amp; Sons &#x41; </RESULT></E>",
       "Sharma & Sons A", ""},
      {"cdata", "<E><RESULT><![CDATA[A<B]]></RESULT></E>", "A<B", ""},
      {"line error beside result", "<E><RESULT>X</RESULT><LINEERROR>Could not find</LINEERROR></E>",
       "X", "Could not find"},
      {"lower-case and prefixed names", "<e><udf:result>x</udf:result></e>", "x", ""},
      {"control characters dropped", "<E><RESULT>\x04 Not Applicable</RESULT></E>",
       "Not Applicable", ""},
      {"declaration naming another charset is ignored",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><E><RESULT>caf\xC3\xA9</RESULT></E>",
       "caf\xC3\xA9", ""},
      {"utf-16 little endian", utf16("<E><RESULT>Acme</RESULT></E>", true), "Acme", ""},
      {"utf-16 big endian", utf16("<E><RESULT>Acme</RESULT></E>", false), "Acme", ""},
      {"malformed before any text: exact tag fallback", "<E><X a=1><RESULT>Raw &amp;</RESULT>",
       "Raw &amp;", ""},
      {"malformed after text: gathered text kept", "<E><RESULT>Kept</RESULT><bad<", "Kept", ""},
      {"text in other elements ignored", "<E><NAME>n</NAME><RESULT></RESULT></E>", "", ""},
      {"nested element clears the current name", "<E><RESULT>a<B>b</B>c</RESULT></E>", "a", ""},
      {"not xml at all", "TallyPrime Server is Running", "", ""},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    auto [result, lineError] = parseResult(c.in);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(lineError, c.lineError) << c.name;
  }
}

TEST(ParseResult, Fixtures) {
  // Binary mode keeps line ends and marks as stored. A file that cannot be opened reads as empty
  // text, which then fails the comparison.
  auto read = [](const std::string& name) {
    std::ifstream f(std::string(TALLY_FIXTURES) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  };
  EXPECT_EQ(parseResult(read("function-currentcompany.xml")).first, "Demo Traders Pvt Ltd");
  EXPECT_EQ(parseResult(read("lineerror.xml")).second,
            "Could not set 'SVCurrentCompany' to 'No Such Company Ltd'");
}

// Random bytes, mutated answers and truncations must never crash or hang
// the helpers; the sanitizer build turns memory faults into failures.
TEST(ParseResult, SurvivesRandomAndMutatedInput) {
  // The fixed seed gives the same sequence on every run, so a failing input comes up again.
  std::mt19937 rng(20240331);
  // The seeds lead to different paths: an entity inside RESULT, a line error, UTF-16, and a
  // doctype that is refused.
  const std::string seeds[] = {
      "<ENVELOPE><BODY><DATA><RESULT TYPE=\"String\">Demo &amp; "
      "Co</RESULT></DATA></BODY></ENVELOPE>",
      "<ENVELOPE><LINEERROR>Could not set</LINEERROR></ENVELOPE>",
      utf16("<E><RESULT>x</RESULT></E>", true),
      R"(<?xml version="1.0"?><!DOCTYPE E [<!ENTITY a "aaaa">]><E><RESULT>&a;&a;</RESULT></E>)",
  };
  for (int i = 0; i < 20000; ++i) {
    std::string s = seeds[rng() % std::size(seeds)];
    int edits = static_cast<int>(rng() % 8);
    // An erase or resize can empty the string, and rng() % 0 would be undefined, so the edits end
    // there.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      size_t at = rng() % s.size();
      switch (rng() % 4) {
        case 0: s[at] = static_cast<char>(rng()); break;
        case 1: s.erase(at, 1 + (rng() % 4)); break;
        // Inserts a byte below 0x20, the range that stripControlChars filters.
        case 2: s.insert(at, 1, static_cast<char>(rng() % 0x20)); break;
        default: s.resize(at); break;
      }
    }
    // Every tenth round keeps nothing of the seed and uses 0 to 63 random bytes instead.
    if (i % 10 == 0) {
      s.resize(rng() % 64);
      for (char& c : s) c = static_cast<char>(rng());
    }
    auto [result, lineError] = parseResult(s);
    // UTF-16 decoding can turn two bytes into three, so output may exceed input. The bound leaves
    // ample room for that, yet catches text that swells far beyond its source.
    EXPECT_LE(result.size(), (s.size() * 3) + 16);
    EXPECT_LE(lineError.size(), (s.size() * 3) + 16);
    (void)stripTags(normalizeEncoding(s));
  }
}

}  // namespace
}  // namespace tavrix::tally
