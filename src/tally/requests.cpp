/*
 * Builds the request envelopes by filling fixed templates; nothing here sends them. Company names
 * are escaped on the way in, through staticVars or, in alterCounterRequest, directly. The other
 * text arguments of collectionRequest are inserted as given, so the caller must pass text that is
 * already valid XML content. In each envelope the ID in the header repeats the name of the
 * collection defined in the body, and the two must stay equal.
 */
#include "tally/requests.h"

#include <fmt/format.h>

#include "base/text.h"

namespace tavrix::tally {

std::string tallyDate(Date d) { return d.tally(); }

void xmlEscapeTo(std::string& out, std::string_view s) {
  // The step is the length n of the decoded character, so multi-byte characters are passed over
  // whole.
  for (size_t i = 0; i < s.size();) {
    auto [r, n] = decodeRune(s, i);
    switch (r) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // A U+FFFD already present in the input and one that stands for invalid bytes both end
        // here and give the same three bytes.
        if (r == 0xFFFD) {
          out += "\xEF\xBF\xBD";
        } else {
          // Copies the source bytes unchanged, control characters included: 01 is not removed or
          // escaped.
          out.append(s.substr(i, n));
        }
    }
    i += n;
  }
}

std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  xmlEscapeTo(out, s);
  return out;
}

// The dates go in without a check of their order, and an empty company gives an empty
// SVCURRENTCOMPANY element.
std::string staticVars(std::string_view company, Date from, Date to) {
  return fmt::format(
      "<STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</SVEXPORTFORMAT><SVFROMDATE "
      "TYPE=\"Date\">{}</SVFROMDATE>"
      "<SVTODATE "
      "TYPE=\"Date\">{}</SVTODATE><SVCURRENTCOMPANY>{}</SVCURRENTCOMPANY></STATICVARIABLES>",
      tallyDate(from), tallyDate(to), xmlEscape(company));
}

std::string dayBookRequest(std::string_view company, Date from, Date to) {
  return fmt::format(
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</"
      "TYPE>"
      "<ID>TxDayBook</ID></HEADER><BODY><DESC>{}<TDL><TDLMESSAGE><COLLECTION NAME=\"TxDayBook\" "
      "ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FETCH>{}</FETCH></COLLECTION></TDLMESSAGE></TDL></"
      "DESC></BODY>"
      "</ENVELOPE>",
      staticVars(company, from, to), kVoucherFetch);
}

// The bound is exclusive: with alterID 1842 the formula reads $AlterID &gt; 1842, so a voucher
// numbered 1842 is not matched. The '>' is written as &gt; because the formula is XML text.
std::string editedVouchersRequest(std::string_view company, int64_t alterID, Date from, Date to) {
  return fmt::format(
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</"
      "TYPE>"
      "<ID>TxEditedVouchers</ID></HEADER><BODY><DESC>{}<TDL><TDLMESSAGE><COLLECTION "
      "NAME=\"TxEditedVouchers\" "
      "ISMODIFY=\"No\"><TYPE>Voucher</TYPE><FILTER>TxAlterFlt</FILTER><FETCH>{}</FETCH></"
      "COLLECTION>"
      "<SYSTEM TYPE=\"Formulae\" NAME=\"TxAlterFlt\">$AlterID &gt; "
      "{}</SYSTEM></TDLMESSAGE></TDL></DESC></BODY>"
      "</ENVELOPE>",
      staticVars(company, from, to), kVoucherFetch, alterID);
}

std::string collectionRequest(std::string_view collection, std::string_view company,
                              std::string_view objectType, std::string_view fetch,
                              std::string_view filter, Date from, Date to) {
  // The reference and the formula belong together: FILTER names the SYSTEM formula TxFlt, so both
  // are written or both are left out.
  std::string filterRef = filter.empty() ? "" : "<FILTER>TxFlt</FILTER>";
  // The filter is not escaped here, so a comparison in it has to arrive already written as &gt; or
  // &lt;.
  std::string formula =
      filter.empty() ? ""
                     : fmt::format(R"(<SYSTEM TYPE="Formulae" NAME="TxFlt">{}</SYSTEM>)", filter);
  return fmt::format(
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</"
      "TYPE>"
      "<ID>{}</ID></HEADER><BODY><DESC>{}<TDL><TDLMESSAGE><COLLECTION NAME=\"{}\" ISMODIFY=\"No\">"
      "<TYPE>{}</TYPE>{}<FETCH>{}</FETCH></COLLECTION>{}</TDLMESSAGE></TDL></DESC></BODY></"
      "ENVELOPE>",
      collection, staticVars(company, from, to), collection, objectType, filterRef, fetch, formula);
}

// Writes its own STATICVARIABLES because, unlike staticVars, it sends no period. The filter
// compares $Name with ##SVCurrentCompany, which is set in the same envelope, so the escaped name
// is needed only once.
std::string alterCounterRequest(std::string_view company) {
  return fmt::format(
      "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Export</TALLYREQUEST><TYPE>Collection</"
      "TYPE>"
      "<ID>TxAlterCounter</ID></HEADER><BODY><DESC><STATICVARIABLES><SVEXPORTFORMAT>$$SysName:XML</"
      "SVEXPORTFORMAT>"
      "<SVCURRENTCOMPANY>{}</SVCURRENTCOMPANY></STATICVARIABLES><TDL><TDLMESSAGE><COLLECTION "
      "NAME=\"TxAlterCounter\" ISMODIFY=\"No\"><TYPE>Company</TYPE><FILTER>TxThisCmp</FILTER>"
      "<FETCH>Name, AltVchId</FETCH></COLLECTION><SYSTEM TYPE=\"Formulae\" NAME=\"TxThisCmp\">"
      "$Name = ##SVCurrentCompany</SYSTEM></TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>",
      xmlEscape(company));
}

}  // namespace tavrix::tally
