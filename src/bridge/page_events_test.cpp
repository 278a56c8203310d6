/*
 * Sends one event of each kind through PageEvents into a shell that records them, then checks
 * their names, order and JSON text.
 */
#include "bridge/page_events.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tavrix::bridge {
namespace {

struct RecordingShell : ShellServices {
  void emit(const std::string& name, const json& payload) override {
    // Keeps the marshalled text and not the JSON value, so the checks also cover the order of
    // members.
    seen.emplace_back(name, marshalJSON(payload));
  }
  Result<std::string> saveFileDialog(const std::string& /*title*/,
                                     const std::string& /*suggestedName*/) override {
    return std::string();
  }
  void openURL(const std::string& /*url*/) override {}
  void quit() override {}
  std::vector<std::pair<std::string, std::string>> seen;
};

TEST(PageEvents, EachReportReachesThePageUnderItsEventName) {
  RecordingShell shell;
  PageEvents events(shell);
  sync::SyncState s;
  s.Phase = sync::Phase::skippedUnchanged;
  s.Pass = sync::Pass::sweep;
  events.state(s);
  events.transfer(
      {.runId = "run-1", .stage = "upload", .bytes = 40, .totalBytes = 1000, .elapsedMs = 250});
  cloudapi::ImportJob job;
  job.ID = "job-1";
  events.jobProgress(job);

  // Stops the test here if an event is absent, before the entries are indexed.
  ASSERT_EQ(shell.seen.size(), 3u);
  EXPECT_EQ(shell.seen[0].first, "sync:state");
  // rfind limited to position 0 can match only at the start, so this checks the phase and pass and
  // leaves the rest of the state open.
  EXPECT_EQ(shell.seen[0].second.rfind(R"({"phase":"skipped-unchanged","pass":"sweep",)", 0), 0u)
      << shell.seen[0].second;
  EXPECT_EQ(shell.seen[1].first, "sync:transfer");
  EXPECT_EQ(shell.seen[1].second,
            R"({"runId":"run-1","stage":"upload","bytes":40,"totalBytes":1000,"elapsedMs":250})");
  EXPECT_EQ(shell.seen[2].first, "sync:job-progress");
  EXPECT_EQ(shell.seen[2].second, marshalJSON(json(job)));
}

}  // namespace
}  // namespace tavrix::bridge
