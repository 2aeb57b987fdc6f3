/*
 * Runs the emulator's copy engine on real files in a scratch data root and checks both the counts
 * it reports and what lands on disk. The tests of a run lay out a tree under src, build a CopyPlan
 * towards dst, call RunCopy and compare its outcome with the destination tree. The last two go a
 * level lower, to the check of filter expressions and to the resolving of prefixes under the data
 * root. Rows of a table share one root, so each row of a copy table has to reset the files it
 * depends on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "emulator/api_error.h"
#include "emulator/copier.h"
#include "emulator/data_root.h"
#include "emulator/util.h"
#include "emulator_fixture.h"

namespace fs = std::filesystem;
using namespace xfr::emulator;
using Clock = std::chrono::system_clock;

namespace {

class CopierTest : public test_support::DataRootTest {
 protected:
  // Filters, overwrite mode and keys stay at CopyPlan's own defaults, so a test changes just the
  // part it is about. Neither directory has to exist yet.
  CopyPlan Plan() {
    CopyPlan p;
    p.data_root = root_;
    p.source_dir = root_ / "src";
    p.dest_dir = root_ / "dst";
    return p;
  }
  // Regular files and directories under dst, as keys.
  std::set<std::string> DestKeys() {
    std::set<std::string> keys;
    // Iterating over a missing directory would throw, so a run that created no dst counts as an
    // empty set.
    if (!fs::exists(root_ / "dst")) return keys;
    for (const auto& e : fs::recursive_directory_iterator(root_ / "dst")) {
      // Keys are relative to dst, with forward slashes and a trailing slash for directories:
      // dst/docs/c.txt gives "docs/" and "docs/c.txt".
      auto k = e.path().lexically_relative(root_ / "dst").generic_string();
      keys.insert(e.is_directory() ? k + "/" : k);
    }
    return keys;
  }
};

TEST_F(CopierTest, FiltersChooseTheObjects) {
  const auto t2020 = *ParseTime("2020-06-01T00:00:00Z");
  const auto t2024 = *ParseTime("2024-06-01T00:00:00Z");
  Write("src/a.txt", "a");
  Write("src/b.log", "bb");
  Write("src/docs/c.txt", "ccc");
  // The times must be set after the writes, since writing a file renews its modification time.
  // They fall on either side of the 2022 boundary used by the time filters.
  SetMTime("src/a.txt", t2020);
  SetMTime("src/b.log", t2024);
  SetMTime("src/docs/c.txt", t2024);
  // The link itself dates from now, its target from 2020. The row "modified after 2022" lets links
  // through but expects no ln.txt, so it is the target's time that has to count.
  fs::create_symlink("a.txt", root_ / "src/ln.txt");

  struct Case {
    const char* name;
    CopyFilters filters;
    std::set<std::string> copied;
  };
  auto range = [](std::optional<Clock::time_point> s, std::optional<Clock::time_point> e) {
    return TimeRange{s, e};
  };
  const auto mid = *ParseTime("2022-01-01T00:00:00Z");
  std::vector<Case> cases = {
      {"everything, links followed", {}, {"a.txt", "b.log", "docs/", "docs/c.txt", "ln.txt"}},
      {"include by suffix", {.include_keys = {R"(\.txt$)"}}, {"a.txt", "docs/c.txt", "ln.txt"}},
      {"exclude wins over include",
       {.include_keys = {R"(\.txt$)"}, .exclude_keys = {"^docs/"}},
       {"a.txt", "ln.txt"}},
      {"no directories, no links",
       {.exclude_dir = true, .exclude_symlink = true},
       {"a.txt", "b.log", "docs/c.txt"}},
      {"modified after 2022",
       {.include_times = {range(mid, std::nullopt)}, .exclude_dir = true},
       {"b.log", "docs/c.txt"}},
      {"excluded window before 2022",
       {.exclude_times = {range(std::nullopt, mid)}, .exclude_dir = true,
        .exclude_symlink = true},
       {"b.log", "docs/c.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Files left by the row before would otherwise turn up in DestKeys.
    fs::remove_all(root_ / "dst");
    CopyPlan plan = Plan();
    plan.filters = c.filters;
    CopyOutcome out = RunCopy(plan, nullptr, nullptr);
    // Directories are left out on both sides: with the suffix filter, docs/ is not chosen itself
    // but still appears on disk as the parent of docs/c.txt.
    std::set<std::string> files, want_files;
    for (const auto& k : DestKeys())
      if (k.back() != '/') files.insert(k);
    for (const auto& k : c.copied)
      if (k.back() != '/') want_files.insert(k);
    EXPECT_EQ(files, want_files);
    // Chosen directories do count here: the first row expects 5, made up of four files and docs/.
    EXPECT_EQ(out.total_count, static_cast<int64_t>(c.copied.size()));
    EXPECT_EQ(out.copied_count, out.total_count);
    EXPECT_EQ(out.failed_count, 0);
    if (c.copied.count("ln.txt")) {
      EXPECT_EQ(Read("dst/ln.txt"), "a");  // the target's bytes
    }
  }
}

TEST_F(CopierTest, OverwriteModesDecideAboutExistingFiles) {
  const auto older = *ParseTime("2021-01-01T00:00:00Z");
  const auto newer = *ParseTime("2023-01-01T00:00:00Z");
  struct Case {
    OverwriteMode mode;
    Clock::time_point src_time, dst_time;
    std::string want;
    int64_t copied, skipped;
  };
  // The last row has equal times and expects a skip: under LastModified the source must be
  // strictly newer to replace the file.
  const std::vector<Case> cases = {
      {OverwriteMode::Always, older, newer, "new", 1, 0},
      {OverwriteMode::Never, newer, older, "old", 0, 1},
      {OverwriteMode::LastModified, newer, older, "new", 1, 0},
      {OverwriteMode::LastModified, older, newer, "old", 0, 1},
      {OverwriteMode::LastModified, older, older, "old", 0, 1},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cases[i];
    // Both files are written afresh for each row, because an earlier row may have replaced dst/f
    // and writing also disturbs the times set below.
    Write("src/f", "new");
    Write("dst/f", "old");
    SetMTime("src/f", c.src_time);
    SetMTime("dst/f", c.dst_time);
    CopyPlan plan = Plan();
    plan.overwrite = c.mode;
    CopyOutcome out = RunCopy(plan, nullptr, nullptr);
    EXPECT_EQ(Read("dst/f"), c.want);
    EXPECT_EQ(out.copied_count, c.copied);
    EXPECT_EQ(out.skipped_count, c.skipped);
    // Both contents are three bytes long, so one skipped file adds 3 and none adds 0.
    EXPECT_EQ(out.skipped_size, c.skipped * 3);
  }
  EXPECT_EQ(ParseOverwriteMode("lastmodified"), OverwriteMode::LastModified);
  // Mode names are matched with their case, and an unknown one gives no value instead of a
  // default.
  EXPECT_FALSE(ParseOverwriteMode("Always"));
  EXPECT_FALSE(ParseOverwriteMode(""));
}

TEST_F(CopierTest, UnreadableObjectsFailWithoutLeavingPartialFiles) {
  Write("src/ok", "fine");
  // The target is never created, so the link can be listed but not opened.
  fs::create_symlink(root_ / "missing", root_ / "src/dangling");
  Write("../outside-secret", "secret");  // beside the root, not in it
  fs::create_symlink(base_ / "outside-secret", root_ / "src/escape");
  ASSERT_EQ(::mkfifo((root_ / "src/pipe").c_str(), 0600), 0);  // reading it would block
  CopyOutcome out = RunCopy(Plan(), nullptr, nullptr);
  EXPECT_EQ(out.total_count, 4);
  EXPECT_EQ(out.copied_count, 1);
  EXPECT_EQ(out.failed_count, 3);
  // Sorted so that the check does not depend on the order in which the objects failed.
  std::vector<std::string> failed = out.failed_keys;
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{"dangling", "escape", "pipe"}));
  EXPECT_EQ(DestKeys(), (std::set<std::string>{"ok"}));  // no temp or partial files
}

TEST_F(CopierTest, InventoryKeysCopyOnlyThoseAndRefuseEscapes) {
  Write("src/a", "1");
  Write("src/b", "2");
  Write("src/c/d", "3");
  CopyPlan plan = Plan();
  // Joining an absolute path to a directory replaces the directory, so "/etc/hostname" would name
  // the machine's own file if keys were merely appended to src. Each refused key counts as one
  // failure, and the others are still copied.
  plan.keys = std::vector<std::string>{"b", "c/d", "../root/src/a", "/etc/hostname"};
  CopyOutcome out = RunCopy(plan, nullptr, nullptr);
  EXPECT_EQ(out.copied_count, 2);
  EXPECT_EQ(out.failed_count, 2);
  // The directory c/ exists only as the parent of c/d; it was not asked for, and copied_count
  // above leaves it out.
  EXPECT_EQ(DestKeys(), (std::set<std::string>{"b", "c/", "c/d"}));
}

TEST_F(CopierTest, StopEndsTheRunBeforeTheNextObject) {
  for (char c = 'a'; c <= 'e'; ++c) Write(std::string("src/") + c, "x");
  int asked = 0;
  // The callback answers false, false, then true, so two objects pass if it is asked once before
  // each. The total of 5 shows that the listing is complete before copying starts.
  CopyOutcome out = RunCopy(Plan(), [&] { return ++asked > 2; }, nullptr);
  EXPECT_TRUE(out.stopped);
  EXPECT_EQ(out.total_count, 5);
  EXPECT_EQ(out.copied_count, 2);
}

TEST_F(CopierTest, BadExpressionIsAnInvalidArgument) {
  try {
    CheckFilters(CopyFilters{.include_keys = {"(unclosed"}});
    FAIL() << "expected a refusal";
  } catch (const ApiError& e) {
    EXPECT_EQ(e.Status(), 400);
    EXPECT_EQ(e.Code(), "InvalidArgument");
    EXPECT_NE(e.Message().find("Regex"), std::string::npos);
  }
}

TEST_F(CopierTest, PrefixesMustStayUnderTheDataRoot) {
  fs::create_directories(base_ / "elsewhere");
  fs::create_symlink(base_ / "elsewhere", root_ / "jump");
  fs::create_directories(root_ / "inside");
  fs::create_symlink(root_ / "inside", root_ / "hop");
  // "a/../../x" goes down one step and up two. "jump/deeper" does not exist, so the check has to
  // follow the links in the part of the path that does.
  for (const char* bad : {"../x", "/etc", "a/../../x", "jump", "jump/deeper"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ResolveUnderRoot(root_, bad), ApiError);
  }
  // The explicit length keeps the NUL inside the view; as a plain C string this would end at "ok",
  // an acceptable prefix.
  EXPECT_THROW(ResolveUnderRoot(root_, std::string_view("ok\0x", 4)), ApiError);
  EXPECT_EQ(ResolveUnderRoot(root_, "a/b"), root_ / "a/b");
  // A link that stays inside the root is allowed, and the result keeps the path as written instead
  // of the link's target.
  EXPECT_EQ(ResolveUnderRoot(root_, "hop/new"), root_ / "hop/new");
  // Paths compare element by element, so this also pins that the "." is dropped and the trailing
  // slash kept.
  EXPECT_EQ(ResolveUnderRoot(root_, "a/./b/"), root_ / "a/b/");
}

}  // namespace
