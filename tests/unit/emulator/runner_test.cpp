/*
 * Puts address and job records into a Store, lets a JobRunner carry the jobs out, and reads
 * status, history and inventory back from the same Store. Runs go on in the background, so a test
 * waits with WaitIdle before it looks at results. Local addresses copy real files under the
 * scratch root, while qbk addresses are simulated and serve the tests of pausing, closing and
 * restarting. The last test needs no runner and only turns a job's filter rule into CopyFilters.
 */
#include <gtest/gtest.h>

#include "codec/json.h"
#include "emulator/api_error.h"
#include "emulator/runner.h"
#include "emulator/values.h"
#include "emulator_fixture.h"

namespace fs = std::filesystem;
using namespace xfr::emulator;
using xfr::codec::ParseJson;
using xfr::codec::Value;
using namespace std::chrono_literals;

namespace {

class RunnerTest : public test_support::DataRootTest {
 protected:
  // The name is pasted into the JSON unescaped, so it must hold no quotes or backslashes;
  // detail_json must be a complete JSON value.
  void AddAddress(const std::string& name, const std::string& detail_json) {
    store_.Put(kAddressKind, name,
               ParseJson(R"({"Name":")" + name + R"(","AddressDetail":)" + detail_json + "}"));
  }
  // `extra` is appended inside the job object and therefore has to start with a comma.
  void AddJob(const std::string& name, const std::string& src, const std::string& dst,
              const std::string& extra = "") {
    store_.Put(kJobKind, name,
               ParseJson(R"({"Name":")" + name + R"(","SrcAddress":")" + src +
                         R"(","DestAddress":")" + dst + R"(","Version":"v)" + name +
                         R"(","Status":"IMPORT_JOB_BEGIN")" + extra + "}"));
  }
  std::string Status(const std::string& job) {
    return TextAt(*store_.Get(kJobKind, job), {"Status"}).value_or("");
  }
  // A missing run is reported and gives an empty Value, so the test goes on to its later checks.
  Value History(const std::string& job, int64_t run) {
    auto h = store_.Get(kHistoryKind, HistoryKey(job, run));
    EXPECT_TRUE(h) << "no run " << run << " of " << job;
    return h.value_or(Value());
  }
  // A missing field gives -1, which no real count equals; 0 would wrongly satisfy checks such as
  // FailedCount being 0.
  int64_t Count(const Value& h, const char* field) { return IntAt(h, {field}).value_or(-1); }
  // A failed ASSERT leaves only this helper, so the calling test continues after it.
  void RunToEnd(JobRunner& runner, const std::string& job) {
    runner.Start(job);
    ASSERT_TRUE(runner.WaitIdle(20s));
  }

  // Belongs to the fixture and so outlives the runners, which are locals of the tests.
  Store store_;
};

TEST_F(RunnerTest, FailedObjectIsRetriedFromTheInventoryOnceReadable) {
  Write("src/a.txt", "alpha");
  Write("src/sub/b.txt", "beta!");
  // The target does not exist yet, so this object is listed but fails in the first run.
  fs::create_symlink(root_ / "arrives-later.txt", root_ / "src/late.txt");
  AddAddress("from", R"({"AddressType":"local","Prefix":"src"})");
  AddAddress("to", R"({"AddressType":"local","Prefix":"dst"})");
  AddJob("j", "from", "to", R"(,"OverwriteMode":"never","FilterRule":{"FileTypeFilters":{"ExcludeDir":true}})");
  JobRunner runner(store_, RunnerOptions{root_, 1ms});

  RunToEnd(runner, "j");
  // A failed object does not fail the job: it finishes, and the failure shows in the counts and
  // the inventory.
  EXPECT_EQ(Status("j"), "IMPORT_JOB_FINISHED");
  Value h = History("j", 1);
  EXPECT_EQ(TextAt(h, {"RuntimeId"}), "1");
  EXPECT_EQ(TextAt(h, {"ListStatus"}), "Finished");
  // The files a.txt and sub/b.txt plus the link late.txt; ExcludeDir keeps sub/ from being a
  // fourth.
  EXPECT_EQ(Count(h, "TotalCount"), 3);
  EXPECT_EQ(Count(h, "CopiedCount"), 2);
  // "alpha" and "beta!" have five bytes each.
  EXPECT_EQ(Count(h, "CopiedSize"), 10);
  EXPECT_EQ(Count(h, "FailedCount"), 1);
  auto inv = store_.Get(kInventoryKind, InventoryPath("j", 1));
  ASSERT_TRUE(inv);
  // Keys are relative to the source prefix, which is why the retry address below has to repeat
  // "src".
  EXPECT_EQ(TextsAt(*inv, {"Keys"}), std::vector<std::string>{"late.txt"});
  EXPECT_EQ(Read("dst/sub/b.txt"), "beta!");
  EXPECT_FALSE(fs::exists(root_ / "dst/late.txt"));

  // The retry source names the inventory and the original prefix.
  Write("arrives-later.txt", "now here");
  AddAddress("again", R"({"AddressType":"inv","InvPath":")" + InventoryPath("j", 1) +
                          R"(","Prefix":"src"})");
  AddJob("j-retry", "again", "to", R"(,"OverwriteMode":"never")");
  RunToEnd(runner, "j-retry");
  Value r = History("j-retry", 1);
  EXPECT_EQ(Count(r, "TotalCount"), 1);
  EXPECT_EQ(Count(r, "CopiedCount"), 1);
  EXPECT_EQ(Count(r, "FailedCount"), 0);
  EXPECT_EQ(Read("dst/late.txt"), "now here");
  // A run without failures leaves no inventory behind.
  EXPECT_FALSE(store_.Get(kInventoryKind, InventoryPath("j-retry", 1)));

  // A second run of the first job is run 2; "never" now skips what exists.
  RunToEnd(runner, "j");
  Value second = History("j", 2);
  // The third file is late.txt, which the retry job put into the same destination.
  EXPECT_EQ(Count(second, "SkippedCount"), 3);
  EXPECT_EQ(Count(second, "FailedCount"), 0);
}

TEST_F(RunnerTest, PrefixLeavingTheDataRootFailsTheRunWithoutCopying) {
  Write("src/a", "x");
  fs::create_directories(base_ / "outside");
  AddAddress("from", R"({"AddressType":"local","Prefix":"src"})");
  // As text, "exit/dst" lies inside the root; only following the link shows that it leads out.
  fs::create_symlink(base_ / "outside", root_ / "exit");
  AddAddress("to", R"({"AddressType":"local","Prefix":"exit/dst"})");
  AddJob("j", "from", "to");
  JobRunner runner(store_, RunnerOptions{root_, 1ms});
  RunToEnd(runner, "j");
  // The job becomes interrupted, while the record of the run says "Failed".
  EXPECT_EQ(Status("j"), "IMPORT_JOB_INTERRUPTED");
  Value h = History("j", 1);
  EXPECT_EQ(TextAt(h, {"RuntimeState"}), "Failed");
  EXPECT_NE(TextAt(h, {"Message"}).value_or("").find("data root"), std::string::npos);
  EXPECT_FALSE(fs::exists(base_ / "outside/dst"));
}

TEST_F(RunnerTest, PauseResumesTheSameRunAndCloseIsFinal) {
  AddAddress("s", R"({"AddressType":"qbk","Bucket":"b"})");
  AddAddress("d", R"({"AddressType":"qbk","Bucket":"c"})");
  AddJob("j", "s", "d");
  // The step is 1 s, against 1 ms in the copying tests, so the run is still going when the second
  // start and the pause arrive.
  JobRunner runner(store_, RunnerOptions{root_, 1s});
  runner.Start("j");
  // Either state is right, depending on how far the background run has come.
  EXPECT_TRUE(Status("j") == "IMPORT_JOB_LAUNCHING" || Status("j") == "IMPORT_JOB_PREPARING")
      << Status("j");
  try {
    runner.Start("j");
    FAIL() << "a running job started twice";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.Status(), 409);
  }
  runner.Pause("j");
  // Pause only asks the run to stop; the suspended state is certain once the runner is idle.
  ASSERT_TRUE(runner.WaitIdle(20s));
  EXPECT_EQ(Status("j"), "IMPORT_JOB_SUSPEND");
  EXPECT_EQ(TextAt(History("j", 1), {"RuntimeState"}), "Suspended");

  runner.Start("j");  // goes on with run 1
  ASSERT_TRUE(runner.WaitIdle(20s));
  EXPECT_EQ(Status("j"), "IMPORT_JOB_FINISHED");
  Value h = History("j", 1);
  EXPECT_EQ(TextAt(h, {"RuntimeState"}), "Finished");
  EXPECT_GT(Count(h, "TotalCount"), 0);  // simulated, but consistent
  EXPECT_EQ(Count(h, "CopiedCount"), Count(h, "TotalCount"));
  // No second history record: resuming kept the run number. The job has now finished, so the next
  // start opens run 2.
  EXPECT_FALSE(store_.Get(kHistoryKind, HistoryKey("j", 2)));

  // A start right after a pause waits for the paused run and goes on with it.
  runner.Start("j");
  runner.Pause("j");
  runner.Start("j");
  ASSERT_TRUE(runner.WaitIdle(20s));
  EXPECT_EQ(TextAt(History("j", 2), {"RuntimeState"}), "Finished");
  EXPECT_FALSE(store_.Get(kHistoryKind, HistoryKey("j", 3)));

  runner.Start("j");
  runner.Close("j");
  ASSERT_TRUE(runner.WaitIdle(20s));
  EXPECT_EQ(Status("j"), "IMPORT_JOB_CLOSING");
  EXPECT_EQ(TextAt(History("j", 3), {"RuntimeState"}), "Closed");
  // Closing is final, unlike pausing: the job cannot be started again.
  EXPECT_THROW(runner.Start("j"), ApiError);
  EXPECT_THROW(runner.Pause("nope"), ApiError);
}

TEST_F(RunnerTest, RunInProgressAtShutdownIsInterruptedAfterRestart) {
  const std::string file = (base_ / "state.db").string();
  {
    // Declared before the runner and in a block of its own, so the runner goes first and the store
    // is gone before the file is opened again.
    Store persisted(file);
    persisted.Put(kAddressKind, "s", ParseJson(R"({"AddressDetail":{"AddressType":"qbk"}})"));
    persisted.Put(kJobKind, "j",
                  ParseJson(R"({"Name":"j","SrcAddress":"s","DestAddress":"s","Status":"IMPORT_JOB_BEGIN"})"));
    // Steps of 10 s make sure that Shutdown finds the run unfinished.
    JobRunner runner(persisted, RunnerOptions{root_, 10s});
    runner.Start("j");
    runner.Shutdown();  // the process ends with the run still going
  }
  Store reopened(file);
  JobRunner runner(reopened, RunnerOptions{root_, 1ms});
  // Has to be called after a restart and before new starts: it closes the run left open, giving it
  // an end time, and marks its job as interrupted.
  runner.RecoverInterrupted();
  EXPECT_EQ(TextAt(*reopened.Get(kJobKind, "j"), {"Status"}), "IMPORT_JOB_INTERRUPTED");
  Value h = *reopened.Get(kHistoryKind, HistoryKey("j", 1));
  EXPECT_EQ(TextAt(h, {"RuntimeState"}), "Interrupted");
  EXPECT_TRUE(TextAt(h, {"EndTime"}));
  runner.Start("j");  // an interrupted job starts a new run
  ASSERT_TRUE(runner.WaitIdle(20s));
  EXPECT_EQ(TextAt(*reopened.Get(kHistoryKind, HistoryKey("j", 2)), {"RuntimeState"}), "Finished");
}

TEST_F(RunnerTest, FilterRuleIsReadFromTheJob) {
  Value job = ParseJson(R"({"FilterRule":{
    "KeyFilters":{"Includes":{"Regex":["a$","b$"]},"Excludes":{"Regex":"^tmp/"}},
    "LastModifiedFilters":{"Includes":{"TimeFilter":[{"StartTime":"2024-01-01T00:00:00Z"}]}},
    "FileTypeFilters":{"ExcludeDir":"true","ExcludeSymlink":false}}})");
  // The job mixes the accepted forms: a list or a single string for Regex, and a boolean or the
  // text "true" for the type flags.
  CopyFilters f = FiltersFromJob(job);
  EXPECT_EQ(f.include_keys, (std::vector<std::string>{"a$", "b$"}));
  EXPECT_EQ(f.exclude_keys, (std::vector<std::string>{"^tmp/"}));
  ASSERT_EQ(f.include_times.size(), 1u);
  // A window without an EndTime stays open on that side.
  EXPECT_TRUE(f.include_times[0].start && !f.include_times[0].end);
  EXPECT_TRUE(f.exclude_dir);
  EXPECT_FALSE(f.exclude_symlink);
  // Empty expressions and unbounded windows filter nothing out.
  CopyFilters empty = FiltersFromJob(ParseJson(R"({"FilterRule":{
    "KeyFilters":{"Excludes":{"Regex":[""]}},
    "LastModifiedFilters":{"Excludes":{"TimeFilter":[{"StartTime":"","EndTime":""}]}}}})"));
  // If they were kept, either exclusion would match every object and nothing would be copied.
  EXPECT_TRUE(empty.exclude_keys.empty());
  EXPECT_TRUE(empty.exclude_times.empty());
  // A time that cannot be parsed and a broken expression are both refused while the rule is read,
  // before any run uses it.
  for (const char* bad : {R"({"FilterRule":{"LastModifiedFilters":{"Excludes":{"TimeFilter":{"EndTime":"yesterday"}}}}})",
                          R"({"FilterRule":{"KeyFilters":{"Includes":{"Regex":"(("}}}})"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FiltersFromJob(ParseJson(bad)), ApiError);
  }
}

}  // namespace
