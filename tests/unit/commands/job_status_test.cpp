// get-job-status through the real parser, run step and envelope against
// recorded service exchanges: the condensed state, the counters and progress
// of the latest run, whether its failures can be retried, and every failure.
#include <gtest/gtest.h>

#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Exchange;
using testing::Member;
using testing::RunCommand;

// A 200 answer that is no record at all: the failure then carries the tag of
// the call (a service error would carry the service's own code instead).
const std::string kGarbage = "<html><body>please log in</body></html>";

// The first call of each get-job-status run; the state in its answer decides whether the history
// is read next.
Exchange GetJob(const std::string& state) {
  return {"GET", "/job/j1", {}, std::nullopt, 200,
          "<ImportJob><Name>j1</Name><Status>" + state + "</Status></ImportJob>"};
}
// The query asks for a single entry, as the command summarises the latest run only.
Exchange History(const std::string& answer) {
  return {"GET", "/jobhistory/j1", {{"count", "1"}}, std::nullopt, 200, answer};
}
Exchange LatestRunIs(const std::string& fields) {
  return History("<JobHistoryList><JobHistory>" + fields + "</JobHistory></JobHistoryList>");
}
// The runtime id must be the one found in the history entry. A result asked for under another id
// would not match this query.
Exchange Result(const std::string& runtime_id, const std::string& answer) {
  return {"GET", "/job/j1", {{"jobResult", ""}, {"runtimeId", runtime_id}}, std::nullopt, 200,
          answer};
}
std::string Ready(const std::string& text) {
  return "<ImportJobResult><ReadyRetry>" + text + "</ReadyRetry></ImportJobResult>";
}

// Builds the expected Data as compact JSON with its members in printed order. The tests compare
// whole strings, so a reordered member fails just as a wrong value does.
std::string Summary(const std::string& status, bool retryable, const std::string& counters,
                    const std::string& count_progress, const std::string& size_progress) {
  return R"({"Status":")" + status + R"(","Retryable":)" + (retryable ? "true" : "false") + "," +
         counters + R"(,"CountProgress":")" + count_progress + R"(","SizeProgress":")" +
         size_progress + R"("})";
}

// What is printed when no run was read: -1 marks a counter as unknown, but the two copied counters
// are 0. A run that was read and lacks a counter shows 0 instead, so the two situations stay
// distinguishable in the totals.
const std::string kNoRunData =
    R"("TotalCount":-1,"TotalSize":-1,"CopiedCount":0,"CopiedSize":0,"SkippedCount":-1,)"
    R"("SkippedSize":-1,"FailedCount":-1)";
// Eight objects of which two were copied and one skipped; three bytes, one copied.
const std::string kCounters =
    "<TotalCount>8</TotalCount><TotalSize>3</TotalSize><CopiedCount>2</CopiedCount>"
    "<CopiedSize>1</CopiedSize><SkippedCount>1</SkippedCount><SkippedSize>0</SkippedSize>";
// The same figures as kCounters in printed form, without FailedCount, which each case adds for
// itself. The two constants have to change together.
const std::string kCountersJson =
    R"("TotalCount":8,"TotalSize":3,"CopiedCount":2,"CopiedSize":1,"SkippedCount":1,)"
    R"("SkippedSize":0)";

TEST(JobStatus, SummarisesStateCountersAndProgress) {
  struct Case {
    std::string what;
    std::vector<Exchange> exchanges;
    std::string data;
  };
  std::vector<Case> cases;
  // For these seven states GetJob is the only exchange: the history is not read, so the counters
  // are those of kNoRunData and there is no progress to show. Note that INTERRUPTED is printed as
  // interrupt.
  for (auto [state, word] : {std::pair{"IMPORT_JOB_BEGIN", "begin"},
                             {"IMPORT_JOB_LAUNCHING", "launching"},
                             {"IMPORT_JOB_PREPARING", "preparing"},
                             {"IMPORT_JOB_SUSPEND", "suspend"},
                             {"IMPORT_JOB_DELETING", "deleting"},
                             {"IMPORT_JOB_CLOSING", "closing"},
                             {"IMPORT_JOB_INTERRUPTED", "interrupt"}}) {
    cases.push_back({state, {GetJob(state)}, Summary(word, false, kNoRunData, "N/A", "N/A")});
  }
  // Progress counts copied and skipped together: (2 + 1) / 8 objects is 37.50% and (1 + 0) / 3
  // bytes is 33.33%. The four failed objects are left out; with them the first figure would be
  // 87.50%.
  cases.push_back(
      {"doing, listing finished",
       {GetJob("IMPORT_JOB_DOING"),
        LatestRunIs(kCounters + "<FailedCount>4</FailedCount><ListStatus>Finished</ListStatus>")},
       Summary("doing", false, kCountersJson + R"(,"FailedCount":4)", "37.50%", "33.33%")});
  // While listing goes on the totals can still grow, so no share is given although both totals are
  // above zero. The FailedCount missing from the answer is printed as 0.
  cases.push_back({"doing, still listing",
                   {GetJob("IMPORT_JOB_DOING"), LatestRunIs(kCounters + "<ListStatus>Listing</ListStatus>")},
                   Summary("doing", false, kCountersJson + R"(,"FailedCount":0)", "N/A", "N/A")});
  // Listing has finished here, so it is the zero totals alone that lead to N/A and keep the
  // division from being made.
  cases.push_back({"doing, nothing listed: zero totals give no share",
                   {GetJob("IMPORT_JOB_DOING"), LatestRunIs("<ListStatus>Finished</ListStatus>")},
                   Summary("doing", false,
                           R"("TotalCount":0,"TotalSize":0,"CopiedCount":0,"CopiedSize":0,)"
                           R"("SkippedCount":0,"SkippedSize":0,"FailedCount":0)",
                           "N/A", "N/A")});
  // A finished job is called succeed when its run has no failures, and the result call is then
  // left out. The runtime id x would not convert to a number, so this case also shows that the id
  // is not parsed unless it is needed.
  cases.push_back(
      {"finished without failures: no result is read",
       {GetJob("IMPORT_JOB_FINISHED"),
        LatestRunIs("<TotalCount>4</TotalCount><TotalSize>8</TotalSize><CopiedCount>4</CopiedCount>"
            "<CopiedSize>8</CopiedSize><FailedCount>0</FailedCount>"
            "<ListStatus>Finished</ListStatus><RuntimeId>x</RuntimeId>")},
       Summary("succeed", false,
               R"("TotalCount":4,"TotalSize":8,"CopiedCount":4,"CopiedSize":8,)"
               R"("SkippedCount":0,"SkippedSize":0,"FailedCount":0)",
               "100.00%", "100.00%")});
  // Five failures turn the same finished state into failed, and run id 3 is then used to read the
  // result. Progress stays at 37.50% and 33.33%, as failures do not enter it.
  const std::string failed_run =
      kCounters + "<FailedCount>5</FailedCount><ListStatus>Finished</ListStatus>"
                  "<RuntimeId>3</RuntimeId>";
  const std::string failed_json = kCountersJson + R"(,"FailedCount":5)";
  cases.push_back({"failed, ready to retry",
                   {GetJob("IMPORT_JOB_FINISHED"), LatestRunIs(failed_run), Result("3", Ready("Ready"))},
                   Summary("failed", true, failed_json, "37.50%", "33.33%")});
  // Only the exact text Ready makes a failed job retryable. Another word, another case of the
  // letters or a missing element all give false, and none of them is an error.
  for (std::string other : {Ready("NotReady"), Ready("ready"), std::string("<ImportJobResult/>")}) {
    cases.push_back({"failed, result " + other,
                     {GetJob("IMPORT_JOB_FINISHED"), LatestRunIs(failed_run), Result("3", other)},
                     Summary("failed", false, failed_json, "37.50%", "33.33%")});
  }

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = RunCommand({"get-job-status", "j1"}, c.exchanges);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Member(run.envelope, "StatusCode"), "200");
    EXPECT_EQ(Member(run.envelope, "Data"), c.data);
  }
}

TEST(JobStatus, PrintsOnePercentSign) {
  // Looks at the raw output instead of the parsed envelope, because a percent sign doubled by a
  // formatting step would show up in the printed text itself.
  auto run = RunCommand(
      {"get-job-status", "j1"},
      {GetJob("IMPORT_JOB_DOING"), LatestRunIs(kCounters + "<ListStatus>Finished</ListStatus>")});
  EXPECT_NE(run.out.find(R"("CountProgress": "37.50%",)"), std::string::npos) << run.out;
}

TEST(JobStatus, AStateWithoutAWordPrintsNothing) {
  // The latest run is read as for the states summarised from it, then unused.
  auto run = RunCommand({"get-job-status", "j1"},
                        {GetJob("IMPORT_JOB_SOMETHING_NEW"), LatestRunIs(kCounters)});
  // Success with no output at all, not even an envelope, so a caller cannot take an empty output
  // for a failure.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
}

// The code names the step that failed: GetJobErr, ListHistoryErr, ConvertErr or GetJobResultErr
// when an answer cannot be used, and the service's own code when it refused the call. A state
// without a word still has its history read, so it meets the same history failures as a known one.
// A page with no entries is HistoryIsEmpty, with no message.
TEST(JobStatus, Failures) {
  struct Case {
    std::string what;
    std::vector<Exchange> exchanges;
    std::string code;
    // For ConvertErr the expected part starts with the id as received, so "3x - " shows the bad
    // text and " - " shows that an absent id is treated as an empty one.
    std::string message_part;  // "" for an empty message
  } cases[] = {
      {"job unknown to the service",
       {{"GET", "/job/j1", {}, std::nullopt, 404,
         "<Error><Code>NoSuchImportJob</Code><Message>j1 does not exist</Message>"
         "<RequestId>R1</RequestId></Error>"}},
       "NoSuchImportJob", "j1 does not exist"},
      {"GetJob answer unreadable",
       {{"GET", "/job/j1", {}, std::nullopt, 200, kGarbage}},
       "GetJobErr", "malformed answer"},
      {"GetJob answer without a state",
       {{"GET", "/job/j1", {}, std::nullopt, 200, "<ImportJob><Name>j1</Name></ImportJob>"}},
       "GetJobErr", "the service's answer carries no state of job j1"},
      {"history unreadable", {GetJob("IMPORT_JOB_DOING"), History(kGarbage)}, "ListHistoryErr",
       "malformed answer"},
      {"empty history page", {GetJob("IMPORT_JOB_DOING"), History("<JobHistoryList/>")},
       "HistoryIsEmpty", ""},
      {"history unreadable, state without a word",
       {GetJob("IMPORT_JOB_SOMETHING_NEW"), History(kGarbage)}, "ListHistoryErr",
       "malformed answer"},
      {"history refused, state without a word",
       {GetJob("IMPORT_JOB_CLOSED"), {"GET", "/jobhistory/j1", {{"count", "1"}}, std::nullopt, 403,
                     "<Error><Code>AccessDenied</Code><Message>no</Message></Error>"}},
       "AccessDenied", "no"},
      {"empty history page, state without a word",
       {GetJob("IMPORT_JOB_SOMETHING_NEW"), History("<JobHistoryList/>")}, "HistoryIsEmpty",
       ""},
      {"history answer without a list",
       {GetJob("IMPORT_JOB_FINISHED"), History("<JobHistoryList><NextMarker>m</NextMarker>"
                                               "</JobHistoryList>")},
       "HistoryIsEmpty", ""},
      {"run id not a number",
       {GetJob("IMPORT_JOB_FINISHED"), LatestRunIs("<FailedCount>1</FailedCount><RuntimeId>3x</RuntimeId>")},
       "ConvertErr", "3x - "},
      {"run id absent",
       {GetJob("IMPORT_JOB_FINISHED"), LatestRunIs("<FailedCount>1</FailedCount>")}, "ConvertErr", " - "},
      {"result unreadable",
       {GetJob("IMPORT_JOB_FINISHED"), LatestRunIs("<FailedCount>1</FailedCount><RuntimeId>7</RuntimeId>"),
        Result("7", kGarbage)},
       "GetJobResultErr", "malformed answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = RunCommand({"get-job-status", "j1"}, c.exchanges);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "Code"), "fail") << run.out;
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), c.code) << run.out;
    const std::string message = Member(run.envelope, "ErrorMsg");
    // An empty part would be found in any message, so that case needs a comparison of its own to
    // prove that the message is empty.
    if (c.message_part.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace xfr::commands
