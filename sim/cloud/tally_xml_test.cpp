/*
 * Checks the XML parser, the collection reader, the amount helpers and the Day Book reader.
 * utf16() re-encodes a document and names() feeds it in pieces of a chosen size, so one expected
 * list covers the combinations of encoding and cut.
 */
#include "sim/cloud/tally_xml.h"

#include <fstream>

#include <gtest/gtest.h>

#include "sim/cloud/daybook.h"

namespace tavrix::cloudsim {
namespace {

// Writes a byte-order mark and then the text in UTF-16. The input must be well-formed UTF-8, since
// continuation bytes are read without a check.
std::string utf16(std::string_view utf8, bool le) {
  std::string out = le ? "\xFF\xFE" : "\xFE\xFF";
  for (size_t i = 0; i < utf8.size();) {
    auto [r, n] = [&] {
      auto c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) return std::pair<char32_t, size_t>{c, 1};
      if (c < 0xE0) return std::pair<char32_t, size_t>{((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F), 2};
      if (c < 0xF0)
        return std::pair<char32_t, size_t>{
            ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F), 3};
      return std::pair<char32_t, size_t>{((c & 0x07) << 18) | ((utf8[i + 1] & 0x3F) << 12) |
                                             ((utf8[i + 2] & 0x3F) << 6) | (utf8[i + 3] & 0x3F),
                                         4};
    }();
    i += n;
    auto unit = [&](uint32_t u) {
      char a = static_cast<char>(u & 0xFF);
      char b = static_cast<char>(u >> 8);
      out += le ? std::string{a, b} : std::string{b, a};
    };
    if (r >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00.
      unit(0xD800 + ((r - 0x10000) >> 10));
      unit(0xDC00 + ((r - 0x10000) & 0x3FF));
    } else {
      unit(r);
    }
  }
  return out;
}

// The NAME of every LEDGER, fed in pieces of `piece` bytes.
Result<std::vector<std::string>> names(const std::string& doc, size_t piece) {
  // The parser holds a reference to r, so r is declared first and outlives it.
  CollectionReader r("LEDGER");
  TallyXmlParser p(r);
  for (size_t i = 0; i < doc.size(); i += piece) {
    if (auto st = p.feed(std::string_view(doc).substr(i, piece)); !st) return fail(st.error());
  }
  if (auto st = p.finish(); !st) return fail(st.error());
  std::vector<std::string> out;
  out.reserve(r.objects.size());
  // Reads the NAME child, not the attribute; a ledger without one gives an empty string.
  for (auto& o : r.objects) out.push_back(o["NAME"]);
  return out;
}

TEST(TallyXml, EncodingsAndControlReferences) {
  const std::string doc =
      "<ENVELOPE><LEDGER><NAME>&#4; Not Applicable</NAME></LEDGER>"
      "<LEDGER><NAME>A &amp; B&#x4;&#13;</NAME></LEDGER>"
      "<LEDGER><NAME>Caf\xC3\xA9 \xF0\x9F\x98\x80</NAME></LEDGER></ENVELOPE>";
  const std::vector<std::string> want = {"Not Applicable", "A & B", "Caf\xC3\xA9 \xF0\x9F\x98\x80"};
  for (const std::string& form : {doc, "\xEF\xBB\xBF" + doc, utf16(doc, true), utf16(doc, false)}) {
    // One byte cuts inside UTF-16 units, surrogate pairs and references; three falls out of step
    // with two-byte units; 4096 takes these documents whole.
    for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}}) {
      auto got = names(form, piece);
      ASSERT_TRUE(got) << got.error().text() << " piece " << piece;
      EXPECT_EQ(*got, want) << "piece " << piece;
    }
  }
}

TEST(TallyXml, BrokenDocumentsFail) {
  struct Case {
    std::string doc, wantPrefix;
  };
  // The first case is well-formed as far as it goes and fails only at finish(); the last one
  // leaves an odd byte behind the UTF-16 text.
  const Case cases[] = {
      {"<ENVELOPE><LEDGER><NAME>x</NAME>", "no element found"},
      {"<ENVELOPE><LEDGER></ENVELOPE>", "mismatched tag"},
      {"", "no XML in the file"},
      {utf16("<ENVELOPE/>", true) + "A", "truncated UTF-16"},
  };
  for (const Case& tc : cases) {
    auto got = names(tc.doc, 7);
    ASSERT_FALSE(got) << tc.doc;
    // rfind at position 0 tests for a prefix, because a message from expat goes on with line and
    // column.
    EXPECT_EQ(got.error().text().rfind(tc.wantPrefix, 0), 0u) << got.error().text();
  }
}

TEST(TallyXml, Amounts) {
  EXPECT_EQ(parseAmount("-11800.00"), -1180000);
  EXPECT_EQ(parseAmount(" 1,250.5"), 125050);
  EXPECT_EQ(parseAmount("7"), 700);
  EXPECT_EQ(parseAmount(""), std::nullopt);
  // Trailing words make the whole text invalid; the leading 12 is not returned.
  EXPECT_EQ(parseAmount("12 Dr"), std::nullopt);
  EXPECT_EQ(formatAmount(-5), "-0.05");
  EXPECT_EQ(formatAmount(123456), "1234.56");
  EXPECT_EQ(formatAmount(0), "0.00");
}

TEST(DayBookReader, ReadsTheSampleExport) {
  // Binary mode keeps newline translation from changing bytes in the middle of UTF-16 units.
  std::ifstream f(TESTDATA_DIR "/daybook-export.utf16le.xml", std::ios::binary);
  std::string doc((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  DayBookReader r;
  ASSERT_TRUE(parseTallyXml(doc, r));
  EXPECT_EQ(r.problem, "");
  ASSERT_EQ(r.vouchers.size(), 2u);
  EXPECT_EQ(r.vouchers[0].date, "2024-04-05");
  EXPECT_EQ(r.vouchers[0].type, "Sales");
  EXPECT_EQ(r.vouchers[0].party, "Sharma & Sons");
  EXPECT_EQ(r.vouchers[0].alterId, 1842);
  EXPECT_EQ(r.vouchers[0].state, "Not Applicable") << "the control reference is gone";
  EXPECT_EQ(r.vouchers[1].guid, "0c1d2e3f-1111-4222-8333-444455556666-00000102");

  // Well-formed XML of the wrong kind parses without error; the reader reports it through problem.
  DayBookReader other;
  ASSERT_TRUE(parseTallyXml("<RESPONSE>Unknown Request</RESPONSE>", other));
  EXPECT_EQ(other.problem, "not a Day Book export: the root element is RESPONSE, not ENVELOPE");
}

}  // namespace
}  // namespace tavrix::cloudsim
