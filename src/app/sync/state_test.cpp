/*
 * Pins the JSON text of a run's state, with its key order and its empty values, and the shape of a
 * run identifier.
 */
#include "app/sync/state.h"

#include <regex>

#include <gtest/gtest.h>

namespace tavrix::sync {
namespace {

TEST(SyncState, JSONKeysInOrderWithNullTooLargeAndNoReceivables) {
  SyncState s;
  s.Phase = Phase::done;
  s.Pass = Pass::date;
  s.Totals.ChunksUploaded = 3;
  // Comparing the whole text checks the order of the keys too, and that "receivables" is absent
  // while unset.
  EXPECT_EQ(marshalJSON(json(s)),
            R"({"phase":"done","pass":"date","fromDate":"","toDate":"","jobId":"","detail":"",)"
            R"("runId":"","orgName":"","queued":false,"sweepSkipped":false,"tooLarge":null,)"
            R"("totals":{"created":0,"updated":0,"skippedNoParty":0,"skippedUnchanged":0,)"
            R"("chunksUploaded":3,"chunksSkipped":0,"chunksQueued":0,"chunksTooLarge":0}})");
  s.TooLarge = {"2024-05-05"};
  s.Receivables = ReceivablesResult{.Skipped = true};
  json j = s;
  EXPECT_EQ(j["tooLarge"], json::array({"2024-05-05"}));
  // Every key of the result, none left out when empty, lists never filled
  // as null.
  EXPECT_EQ(
      marshalJSON(j["receivables"]),
      R"({"skipped":true,"ledgers":0,"unmapped":0,"bills":0,"billsStored":0,"billsSettled":0,)"
      R"("outstandingTotal":"","reconciled":false,"unverified":false,"variance":"","unmappedNames":null,)"
      R"("unmatchedLedgers":null,"skippedNonDebtor":0,"emptyBalance":0,"ledgersDeactivated":0,)"
      R"("withoutDueDate":0,"advanceCount":0,"failedStep":"","detail":""})");
  // A list that is set but empty is written as [], unlike the unset one above, which is null.
  s.Receivables->UnmatchedLedgers = std::vector<std::string>{};
  EXPECT_EQ(json(s)["receivables"]["unmatchedLedgers"], json::array());
}

TEST(NewRunID, SecondsThenRandomHex) {
  std::string a = newRunID();
  std::string b = newRunID();
  // Unix seconds have ten digits until the year 2286. The nanosecond fallback has no hex part and
  // would not match.
  EXPECT_TRUE(std::regex_match(a, std::regex("run-[0-9]{10}-[0-9a-f]{12}"))) << a;
  // Only the random digits are compared, as both identifiers may carry the same second.
  EXPECT_NE(a.substr(a.size() - 12), b.substr(b.size() - 12));
}

}  // namespace
}  // namespace tavrix::sync
