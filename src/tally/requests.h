// The XML envelopes the agent posts to Tally: each names an inline TDL
// collection, its fields, an optional filter, the period and the company.
// Envelopes are UTF-8, one line, no declaration.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/date.h"

namespace tavrix::tally {

// The first date of the receivables exports: 1 January 1990.
inline constexpr Date EarliestDate{std::chrono::year{1990}, std::chrono::January,
                                   std::chrono::day{1}};

inline constexpr std::string_view kVoucherFetch =
    "Date, VoucherTypeName, VoucherNumber, Reference, Narration, PartyLedgerName, PartyName, "
    "PartyGSTIN, Guid, "
    "MasterId, AlterId, IsCancelled, ALLLEDGERENTRIES.LIST, LEDGERENTRIES.LIST, "
    "ALLINVENTORYENTRIES.LIST, "
    "ADDRESS.LIST";
inline constexpr std::string_view kLedgerFetch =
    "Name, Parent, Guid, MasterId, AlterId, ClosingBalance, OpeningBalance, PartyGSTIN, "
    "LedgerStateName, "
    "BillCreditPeriod";
inline constexpr std::string_view kBillFetch =
    "Name, Parent, BillDate, BillCreditPeriod, OpeningBalance, ClosingBalance, IsAdvance, "
    "IsTdsRef, BillId, "
    "ClearedOn, BaseClosing, FinalBalance";
inline constexpr std::string_view kGroupFetch = "Name, Parent, ClosingBalance";
inline constexpr std::string_view kDebtorFilter = "$$IsLedOfGrp:$Name:$$GroupSundryDebtors";

// yyyymmdd.
std::string tallyDate(Date d);

// &quot; &amp; &apos; &lt; &gt; for the five XML specials; invalid UTF-8
// becomes U+FFFD; nothing else changes.
void xmlEscapeTo(std::string& out, std::string_view s);
std::string xmlEscape(std::string_view s);

std::string staticVars(std::string_view company, Date from, Date to);
std::string dayBookRequest(std::string_view company, Date from, Date to);
std::string editedVouchersRequest(std::string_view company, int64_t alterID, Date from, Date to);
// filter may be empty: no filter.
std::string collectionRequest(std::string_view collection, std::string_view company,
                              std::string_view objectType, std::string_view fetch,
                              std::string_view filter, Date from, Date to);

// The company's voucher alteration counter (its AltVchId): one small
// Company collection filtered to the named company.
std::string alterCounterRequest(std::string_view company);

}  // namespace tavrix::tally
