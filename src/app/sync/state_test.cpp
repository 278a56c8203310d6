#include "app/sync/state.h"

#include <gtest/gtest.h>

#include <regex>

namespace tavrix::sync {
namespace {

TEST(SyncState, JSONKeysInOrderWithNullTooLargeAndNoReceivables) {
  SyncState s;
  s.Phase = "done";
  s.Pass = "date";
  s.Totals.ChunksUploaded = 3;
  EXPECT_EQ(marshalJSON(json(s)),
            R"({"phase":"done","pass":"date","fromDate":"","toDate":"","jobId":"","detail":"",)"
            R"("runId":"","orgName":"","queued":false,"sweepSkipped":false,"tooLarge":null,)"
            R"("totals":{"created":0,"updated":0,"skippedNoParty":0,"skippedUnchanged":0,)"
            R"("chunksUploaded":3,"chunksSkipped":0,"chunksQueued":0,"chunksTooLarge":0}})");
  s.TooLarge = {"2024-05-05"};
  s.Receivables = json{{"skipped", true}};
  json j = s;
  EXPECT_EQ(j["tooLarge"], json::array({"2024-05-05"}));
  EXPECT_EQ(j["receivables"]["skipped"], true);
}

TEST(NewRunID, SecondsThenRandomHex) {
  std::string a = newRunID(), b = newRunID();
  EXPECT_TRUE(std::regex_match(a, std::regex("run-[0-9]{10}-[0-9a-f]{12}"))) << a;
  EXPECT_NE(a.substr(a.size() - 12), b.substr(b.size() - 12));
}

}  // namespace
}  // namespace tavrix::sync
