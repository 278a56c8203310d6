/*
 * Turns the parser's start, text and end events into Voucher records without holding the whole
 * document. depth_ tracks nesting, and voucherDepth_ marks the open VOUCHER, or is -1 outside one.
 */
#include "sim/cloud/daybook.h"

#include "base/text.h"

namespace tavrix::cloudsim {

std::string isoFromTally(std::string_view d) {
  d = trimSpace(d);
  if (d.size() != 8) return {};
  for (char c : d) {
    if (c < '0' || c > '9') return {};
  }
  return fmt::format("{}-{}-{}", d.substr(0, 4), d.substr(4, 2), d.substr(6, 2));
}

void DayBookReader::start(std::string_view name, const char** attrs) {
  depth_++;
  if (depth_ == 1 && name != "ENVELOPE" && problem.empty()) {
    problem = fmt::format("not a Day Book export: the root element is {}, not ENVELOPE", name);
  }
  if (voucherDepth_ < 0 && name == "VOUCHER") {
    voucherDepth_ = depth_;
    cur_ = Voucher{};
    // Attributes come as name and value pairs ended by a null pointer. This type stands unless a
    // non-empty VOUCHERTYPENAME replaces it later.
    for (const char** a = attrs; a != nullptr && *a != nullptr; a += 2) {
      if (std::string_view(a[0]) == "VCHTYPE") cur_.type = a[1];
    }
  } else if (voucherDepth_ > 0 && depth_ == voucherDepth_ + 1) {
    // Only direct children count as fields. With VOUCHER at depth 5, a DATE at depth 6 is taken,
    // but one at depth 7 inside a nested list is not.
    field_ = name;
    value_.clear();
  }
}

void DayBookReader::end(std::string_view /*name*/) {
  if (voucherDepth_ > 0 && depth_ == voucherDepth_ + 1 && !field_.empty()) {
    std::string v(trimSpace(value_));
    if (field_ == "DATE")
      cur_.date = isoFromTally(v);
    else if (field_ == "GUID")
      cur_.guid = v;
    else if (field_ == "VOUCHERTYPENAME" && !v.empty())
      cur_.type = v;
    else if (field_ == "VOUCHERNUMBER")
      cur_.number = v;
    else if (field_ == "PARTYLEDGERNAME")
      cur_.party = v;
    else if (field_ == "PARTYGSTIN")
      cur_.partyGstin = v;
    else if (field_ == "STATENAME")
      cur_.state = v;
    else if (field_ == "GSTREGISTRATIONTYPE")
      cur_.gstRegistrationType = v;
    else if (field_ == "ISCANCELLED")
      cur_.cancelled = v == "Yes";
    else if (field_ == "ALTERID")
      cur_.alterId = std::strtoll(v.c_str(), nullptr, 10);
    field_.clear();
  }
  // Equal depths mean the VOUCHER itself is closing. It is kept even when it has a problem, so
  // callers must look at problem too.
  if (depth_ == voucherDepth_) {
    voucherDepth_ = -1;
    if (cur_.guid.empty() && problem.empty()) problem = "a voucher has no GUID";
    if (cur_.date.empty() && problem.empty())
      problem = "voucher " + cur_.guid + " has no valid DATE";
    vouchers.push_back(std::move(cur_));
  }
  depth_--;
}

void DayBookReader::text(std::string_view s) {
  if (!field_.empty()) value_.append(s);
}

}  // namespace tavrix::cloudsim
