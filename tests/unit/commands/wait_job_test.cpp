// wait-job through the real parser, run step and envelope against recorded
// exchanges, on a clock that only its own sleeps move: when it looks at the
// job, what it shows on standard error (a terminal or a log), and how it ends.
#include <gtest/gtest.h>

#include <sstream>

#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Exchange;
using testing::Member;
using testing::RunCommand;

// Plays out whole waits in simulated time. The exchange list says what the service answers at
// successive looks, while a Watch supplies the clock, records the sleeps and captures the progress
// text. A look starts with the job request built here; for a doing or finished job the history
// request follows, and for a finished run with failed objects the result request as well. Repeated
// looks send identical requests, so the order of the list decides which state is seen when. The
// tests then compare sleeps, progress text and final envelope.
Exchange GetJob(const std::string& state) {
  return {"GET", "/job/j1", {}, std::nullopt, 200,
          "<ImportJob><Name>j1</Name><Status>" + state + "</Status></ImportJob>"};
}
// The latest run: `done` of 8 objects and `kib` of 4 KiB copied, `failed` failed.
Exchange RunData(int done, int kib, int failed = 0) {
  // The totals are fixed so that percentages are easy to work out: RunData(2, 1) is 2 of 8 objects
  // and 1024 of 4096 bytes, 25% each. The RuntimeId of 1 has to agree with the one Result expects
  // in its query.
  return {"GET", "/jobhistory/j1", {{"count", "1"}}, std::nullopt, 200,
          "<JobHistoryList><JobHistory><RuntimeId>1</RuntimeId><TotalCount>8</TotalCount>"
          "<TotalSize>4096</TotalSize><CopiedCount>" + std::to_string(done) +
              "</CopiedCount><CopiedSize>" + std::to_string(kib * 1024) +
              "</CopiedSize><SkippedCount>0</SkippedCount><SkippedSize>0</SkippedSize>"
              "<FailedCount>" + std::to_string(failed) +
              "</FailedCount><ListStatus>Finished</ListStatus></JobHistory></JobHistoryList>"};
}
// Answers the extra question asked about a finished run with failed objects; "Ready" turns into a
// Retryable of true in the record.
Exchange Result(const std::string& ready) {
  return {"GET", "/job/j1", {{"jobResult", ""}, {"runtimeId", "1"}}, std::nullopt, 200,
          "<ImportJobResult><ReadyRetry>" + ready + "</ReadyRetry></ImportJobResult>"};
}

// A clock that stands still but for the command's sleeps, and its stderr.
struct Watch {
  // The expected texts hold elapsed times only, so the starting instant does not matter. The clock
  // is not reset between runs, so a test that needs to start from zero sleeps takes a fresh Watch.
  absl::Time now = absl::FromUnixSeconds(1719419400);
  std::vector<int64_t> slept;  // seconds
  std::ostringstream err;
  // Set this before calling Run; the command asks for it through the hook below.
  bool terminal = false;

  // Replaces the context's clock, sleep and error stream before the command runs. The hooks
  // capture `this`, so the Watch must stay alive and in place until the command is done.
  testing::CommandRun Run(std::vector<std::string> args, std::vector<Exchange> exchanges) {
    return RunCommand(args, std::move(exchanges), "", [this](cli::RunContext& ctx) {
      ctx.now = [this] { return now; };
      ctx.sleep = [this](absl::Duration d) {
        // Nothing really blocks: the sleep is noted and the clock moved on, so the next look sees
        // the time the command meant to wait for. The note keeps whole seconds and drops any
        // fraction, while the clock moves by the full duration.
        slept.push_back(absl::ToInt64Seconds(d));
        now += d;
      };
      ctx.err = &err;
      ctx.stderr_is_terminal = [this] { return terminal; };
    });
  }
};

TEST(WaitJob, LogsOneLinePerChangeAndEndsWithTheStatusRecord) {
  Watch w;
  auto run = w.Run({"wait-job", "j1"},
                   {GetJob("IMPORT_JOB_LAUNCHING"),                  // 0 s
                    GetJob("IMPORT_JOB_DOING"), RunData(2, 1),           // 5 s
                    GetJob("IMPORT_JOB_DOING"), RunData(2, 1),           // 10 s: no change, no line
                    GetJob("IMPORT_JOB_DOING"), RunData(6, 3),           // 15 s
                    GetJob("IMPORT_JOB_FINISHED"), RunData(8, 4)});      // 20 s
  EXPECT_EQ(run.status, 0) << run.out;
  // The first line with figures has no rate, as there is nothing earlier to compare with. At 15 s,
  // 2048 bytes have come since the 1 KiB first seen at 5 s: 2048 / 10 s = 204.8, shown as 205 B/s.
  // Measuring from the unchanged look at 10 s would give 410 instead.
  EXPECT_EQ(w.err.str(),
            "j1: launching, 0:00:00\n"
            "j1: doing, 2/8 objects, 1.0 KiB of 4.0 KiB (25.00%), 0:00:05\n"
            "j1: doing, 6/8 objects, 3.0 KiB of 4.0 KiB (75.00%), 205 B/s, 0:00:15\n"
            "j1: succeed, 8/8 objects, 4.0 KiB of 4.0 KiB (100.00%), 205 B/s, 0:00:20\n");
  // Without --interval the looks are 5 s apart. Five looks need four sleeps, because a job that
  // has ended is reported at once.
  EXPECT_EQ(w.slept, (std::vector<int64_t>{5, 5, 5, 5}));
  // The same record get-job-status prints, with the GetJob answer's status.
  EXPECT_EQ(Member(run.envelope, "Code"), "success");
  EXPECT_EQ(Member(run.envelope, "StatusCode"), "200");
  // With no failed objects the result request is not made, and Retryable is false.
  EXPECT_EQ(Member(run.envelope, "Data"),
            R"({"Status":"succeed","Retryable":false,"TotalCount":8,"TotalSize":4096,)"
            R"("CopiedCount":8,"CopiedSize":4096,"SkippedCount":0,"SkippedSize":0,)"
            R"("FailedCount":0,"CountProgress":"100.00%","SizeProgress":"100.00%"})");
}

TEST(WaitJob, RedrawsOneLineOnATerminal) {
  Watch w;
  w.terminal = true;
  auto run = w.Run({"wait-job", "j1", "--interval", "30"},
                   {GetJob("IMPORT_JOB_PREPARING"), GetJob("IMPORT_JOB_PREPARING"),
                    GetJob("IMPORT_JOB_FINISHED"), RunData(8, 4)});
  EXPECT_EQ(run.status, 0) << run.out;
  // A carriage return goes back to the start of the line and the escape sequence clears what a
  // longer earlier text left behind. Unlike in a log, an unchanged state is drawn again to move
  // the elapsed time on. The newline comes only once, at the end. No rate is shown because the
  // copied size was seen just once.
  EXPECT_EQ(w.err.str(),
            "\rj1: preparing, 0:00:00\x1b[K"
            "\rj1: preparing, 0:00:30\x1b[K"
            "\rj1: succeed, 8/8 objects, 4.0 KiB of 4.0 KiB (100.00%), 0:01:00\x1b[K\n");
  EXPECT_EQ(w.slept, (std::vector<int64_t>{30, 30}));
}

TEST(WaitJob, EndsInFailureForEveryOtherEnd) {
  // A finished job counts as failed once objects failed: here 6 copied and 2 failed of 8. The
  // other states end the wait without a history request, so their totals stay at -1 and the
  // progress at N/A, while the copied figures are 0. The message holds the record in single
  // quotes, and the last two cases check only the text before it.
  struct Case {
    std::string what;
    std::vector<Exchange> exchanges;
    std::string message;
  } cases[] = {
      {"failed, retryable",
       {GetJob("IMPORT_JOB_FINISHED"), RunData(6, 3, 2), Result("Ready")},
       R"(job j1 ended 'failed': {'Status':'failed','Retryable':true,'TotalCount':8,)"
       R"('TotalSize':4096,'CopiedCount':6,'CopiedSize':3072,'SkippedCount':0,'SkippedSize':0,)"
       R"('FailedCount':2,'CountProgress':'75.00%','SizeProgress':'75.00%'})"},
      {"interrupted",
       {GetJob("IMPORT_JOB_INTERRUPTED")},
       R"(job j1 ended 'interrupt': {'Status':'interrupt','Retryable':false,'TotalCount':-1,)"
       R"('TotalSize':-1,'CopiedCount':0,'CopiedSize':0,'SkippedCount':-1,'SkippedSize':-1,)"
       R"('FailedCount':-1,'CountProgress':'N/A','SizeProgress':'N/A'})"},
      {"closing", {GetJob("IMPORT_JOB_CLOSING")}, "job j1 ended 'closing': "},
      {"a state get-job-status has no word for",
       {GetJob("IMPORT_JOB_CLOSED")}, "job j1 ended 'closed': "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watch w;
    auto run = w.Run({"wait-job", "j1"}, c.exchanges);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), "JobFailed");
    EXPECT_TRUE(Member(run.envelope, "ErrorMsg").starts_with(c.message))
        << Member(run.envelope, "ErrorMsg");
    // Each of these states is final at the first look, so the command must not sleep at all.
    EXPECT_TRUE(w.slept.empty());
  }
}

TEST(WaitJob, GivesUpAtTheTimeoutAfterALastLook) {
  Watch w;
  // A suspended job is still waited for. The looks fall at 0, 5, 10 and 12 s, which takes four
  // answers and three sleeps.
  auto run = w.Run({"wait-job", "j1", "--interval", "5", "--timeout", "12"},
                   {GetJob("IMPORT_JOB_SUSPEND"), GetJob("IMPORT_JOB_SUSPEND"),
                    GetJob("IMPORT_JOB_SUSPEND"), GetJob("IMPORT_JOB_SUSPEND")});
  EXPECT_EQ(run.status, 1);
  // The last sleep is cut short so that the last look falls on the deadline.
  EXPECT_EQ(w.slept, (std::vector<int64_t>{5, 5, 2}));
  EXPECT_EQ(Member(run.envelope, "ErrorCode"), "WaitTimeout");
  EXPECT_TRUE(Member(run.envelope, "ErrorMsg")
                  .starts_with("job j1 is still 'suspend' after 12 s: {'Status':'suspend'"))
      << Member(run.envelope, "ErrorMsg");
  // Elapsed time alone is not a change, so four looks at the same state log a single line.
  EXPECT_EQ(w.err.str(), "j1: suspend, 0:00:00\n");
}

TEST(WaitJob, ARunningJobWithoutARunYetIsLookedAtAgain) {
  // The service answers successfully but with an empty list, which is different from a failed
  // call.
  const Exchange no_run{"GET", "/jobhistory/j1", {{"count", "1"}}, std::nullopt, 200,
                        "<JobHistoryList/>"};
  // A doing job with no run yet is shown by its state alone and looked at again. In the first case
  // the run is first seen at 10 s with 1 KiB and ends at 15 s with 4 KiB: 3072 / 5 s = 614 B/s, so
  // the 10 s before the run appeared do not lower the rate. In the second, 5 + 3 s reaches the
  // timeout of 8 and a last look is still made.
  struct Case {
    std::string what;
    std::vector<std::string> flags;
    std::vector<Exchange> exchanges;
    std::string code;  // "" for success
    std::vector<int64_t> slept;
    std::string err;
  } cases[] = {
      {"the run appears and ends",
       {},
       {GetJob("IMPORT_JOB_DOING"), no_run, GetJob("IMPORT_JOB_DOING"), no_run,
        GetJob("IMPORT_JOB_DOING"), RunData(2, 1), GetJob("IMPORT_JOB_FINISHED"), RunData(8, 4)},
       "",
       {5, 5, 5},
       "j1: doing, 0:00:00\n"
       "j1: doing, 2/8 objects, 1.0 KiB of 4.0 KiB (25.00%), 0:00:10\n"
       "j1: succeed, 8/8 objects, 4.0 KiB of 4.0 KiB (100.00%), 614 B/s, 0:00:15\n"},
      {"no run before the timeout",
       {"--timeout", "8"},
       {GetJob("IMPORT_JOB_DOING"), no_run, GetJob("IMPORT_JOB_DOING"), no_run,
        GetJob("IMPORT_JOB_DOING"), no_run},
       "WaitTimeout",
       {5, 3},
       "j1: doing, 0:00:00\n"},
      // A finished job without a run is no moment to wait through.
      {"finished without a run",
       {},
       {GetJob("IMPORT_JOB_DOING"), no_run, GetJob("IMPORT_JOB_FINISHED"), no_run},
       "HistoryIsEmpty",
       {5},
       "j1: doing, 0:00:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watch w;
    std::vector<std::string> args = {"wait-job", "j1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto run = w.Run(args, c.exchanges);
    EXPECT_EQ(run.status, c.code.empty() ? 0 : 1) << run.out;
    // A success is recognised by Code, a failure by ErrorCode, so the member to read depends on
    // the case.
    EXPECT_EQ(Member(run.envelope, c.code.empty() ? "Code" : "ErrorCode"),
              c.code.empty() ? "success" : c.code);
    EXPECT_EQ(w.slept, c.slept);
    EXPECT_EQ(w.err.str(), c.err);
  }
}

TEST(WaitJob, AFailedCallEndsTheWaitAndTheRedrawnLine) {
  Watch w;
  w.terminal = true;
  Exchange missing{"GET", "/job/j1", {}, std::nullopt, 404,
                   "<Error><Code>NoSuchImportJob</Code><Message>gone</Message>"
                   "<RequestId>R1</RequestId></Error>"};
  // The first look succeeds and draws a line; the error comes at the second look and is not
  // retried.
  auto run = w.Run({"wait-job", "j1"}, {GetJob("IMPORT_JOB_BEGIN"), missing});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Member(run.envelope, "ErrorCode"), "NoSuchImportJob");
  EXPECT_EQ(Member(run.envelope, "StatusCode"), "404");
  // The failed look draws nothing, yet the newline is still written, so that whatever is printed
  // next does not land on the progress line.
  EXPECT_EQ(w.err.str(), "\rj1: begin, 0:00:00\x1b[K\n");
}

TEST(WaitJob, RefusesWaitsThatMeanNothing) {
  // The first element names the pair type, which lets the others be plain braces. Zero is refused
  // for both flags, and a negative number is tried for the timeout.
  for (auto [flag, value] : {std::pair{"--interval", "0"}, {"--timeout", "0"}, {"--timeout", "-5"}}) {
    std::string failure = testing::PreRunFailure({"wait-job", "j1", flag, value});
    // The values are turned down before the run step, so no exchanges are needed. `flag` is a
    // plain character pointer and has to become a string before text can be appended to it.
    EXPECT_NE(failure.find(std::string(flag) + " must be a whole number of seconds of at least 1"),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find("\"ErrorCode\":\"InvalidArgument\""), std::string::npos) << failure;
  }
}

}  // namespace
}  // namespace xfr::commands
