/*
 * Copies a directory tree, or the keys of an inventory, into a destination directory in two
 * passes. RunCopy compiles the filters, lists every selected entry and reports the totals, then
 * copies the entries one by one and reports after each. An entry that fails is counted and its key
 * kept while the run goes on; an invalid filter expression throws before anything is listed.
 */
#include "copier.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "api_error.h"
#include "data_root.h"
#include "util.h"

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace xfr::emulator {

std::optional<OverwriteMode> ParseOverwriteMode(const std::string& text) {
  if (text == "always") return OverwriteMode::Always;
  if (text == "never") return OverwriteMode::Never;
  if (text == "lastmodified") return OverwriteMode::LastModified;
  return std::nullopt;
}

// The range includes its start and excludes its end, so two ranges that meet share no instant. A
// missing bound leaves that side open.
bool TimeRange::Contains(Clock::time_point t) const {
  if (start && t < *start) return false;
  if (end && t >= *end) return false;
  return true;
}

namespace {

struct Compiled {
  std::vector<std::unique_ptr<RE2>> includes, excludes;
};

std::unique_ptr<RE2> Compile(const std::string& expr) {
  RE2::Options opts;
  opts.set_log_errors(false);
  auto re = std::make_unique<RE2>(expr, opts);
  if (!re->ok()) throw InvalidArgument("Regex " + expr + " is not a valid expression: " + re->error());
  return re;
}

Compiled CompileFilters(const CopyFilters& f) {
  Compiled c;
  for (const auto& e : f.include_keys) c.includes.push_back(Compile(e));
  for (const auto& e : f.exclude_keys) c.excludes.push_back(Compile(e));
  return c;
}

// Both sides of the LastModified comparison go through this conversion, so they are cut to the
// same clock precision.
Clock::time_point MTime(const struct stat& st) {
  auto d = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(d));
}

// An empty include list admits everything; otherwise one match is enough. An exclude match then
// overrides it: with include ^logs/ and exclude \.gz$, logs/a.txt stays and logs/a.gz goes.
// PartialMatch finds an expression anywhere in the key unless it is anchored.
bool Selected(const std::string& key, Clock::time_point mtime, const CopyFilters& f,
              const Compiled& c) {
  if (!c.includes.empty()) {
    bool any = false;
    for (const auto& re : c.includes) any = any || RE2::PartialMatch(key, *re);
    if (!any) return false;
  }
  for (const auto& re : c.excludes)
    if (RE2::PartialMatch(key, *re)) return false;
  if (!f.include_times.empty()) {
    bool any = false;
    for (const auto& r : f.include_times) any = any || r.Contains(mtime);
    if (!any) return false;
  }
  for (const auto& r : f.exclude_times)
    if (r.Contains(mtime)) return false;
  return true;
}

// One object found by the listing.
struct Entry {
  std::string key;
  // Empty for an inventory key that was refused, which CopyOne turns into Failed.
  fs::path path;
  bool is_dir = false;
  int64_t size = 0;
};

// A key from an inventory must name a place inside the source directory.
bool SafeKey(const std::string& key) {
  // A NUL would cut the path short in the system calls. Only a whole ".." part is refused: "a..b"
  // passes, "a/../b" does not.
  if (key.empty() || key.front() == '/' || key.find('\0') != std::string::npos) return false;
  for (const auto& part : fs::path(key))
    if (part == "..") return false;
  return true;
}

// Classifies one path as the listing sees it; false when the filters leave it out.
// A path that cannot be examined (dangling link) is still an object: it fails
// when copied, which is what puts it into the inventory.
bool Examine(const fs::path& path, const std::string& key_base, const CopyFilters& f,
             const Compiled& c, Entry& out) {
  struct stat lst {};
  if (::lstat(path.c_str(), &lst) != 0) {
    out = Entry{key_base, path, false, 0};
    // With no time to read, the time filters judge the entry as modified at the clock's epoch.
    return Selected(out.key, Clock::time_point{}, f, c);
  }
  bool is_link = S_ISLNK(lst.st_mode);
  if (is_link && f.exclude_symlink) return false;
  struct stat st = lst;
  if (is_link && ::stat(path.c_str(), &st) != 0) st = lst;  // dangling: keep the link's own
  bool is_dir = S_ISDIR(st.st_mode);
  if (is_dir && f.exclude_dir) return false;
  // The slash is added before the filters run, so expressions see a directory as "logs/".
  out.key = is_dir ? key_base + "/" : key_base;
  out.path = path;
  out.is_dir = is_dir;
  out.size = S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
  return Selected(out.key, MTime(st), f, c);
}

std::vector<Entry> ListSource(const CopyPlan& plan, const Compiled& c) {
  std::vector<Entry> entries;
  if (plan.keys) {
    for (const auto& key : *plan.keys) {
      Entry e;
      // Trailing slashes are dropped here and Examine puts one back for a directory, so "logs//"
      // is listed as "logs/". A key made only of slashes becomes empty and is refused.
      std::string base = key;
      while (!base.empty() && base.back() == '/') base.pop_back();
      if (!SafeKey(base)) {
        // Kept as an object so that it is reported as failed, never read.
        entries.push_back(Entry{key, fs::path(), false, 0});
        continue;
      }
      if (Examine(plan.source_dir / base, base, plan.filters, c, e)) entries.push_back(e);
    }
    return entries;
  }
  std::error_code ec;
  // A source that is missing or is no directory gives an empty listing, not an exception.
  if (!fs::is_directory(plan.source_dir, ec)) return entries;
  // Directory links are not descended into: they could lead anywhere.
  fs::recursive_directory_iterator it(plan.source_dir, fs::directory_options::skip_permission_denied,
                                      ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path& p = it->path();
    std::string key = p.lexically_relative(plan.source_dir).generic_string();
    Entry e;
    // A directory left out by the filters is still descended into: the
    // objects below it are judged on their own keys.
    if (Examine(p, key, plan.filters, c, e)) entries.push_back(e);
  }
  return entries;
}

enum class Result { Copied, Skipped, Failed };

Result CopyOne(const CopyPlan& plan, const Entry& e) {
  if (e.path.empty()) return Result::Failed;
  // With the slash left on, dest would have an empty filename and be its own parent.
  std::string rel = e.key;
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  fs::path dest = plan.dest_dir / rel;
  std::error_code ec;
  // Neither end may lead out of the data root, not even through a link that
  // appeared after the address was made.
  if (!StaysUnderRoot(plan.data_root, e.path)) return Result::Failed;
  if (!StaysUnderRoot(plan.data_root, dest.parent_path())) return Result::Failed;
  if (e.is_dir) {
    fs::create_directories(dest, ec);
    // dest itself may be an existing link, which the check of its parent does not cover.
    if (ec || !StaysUnderRoot(plan.data_root, dest)) return Result::Failed;
    return Result::Copied;
  }
  struct stat src {};
  if (::stat(e.path.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return Result::Failed;
  struct stat dst {};
  // lstat sees a link itself, so even a dangling one counts as existing. The final rename replaces
  // the link, not what it points to.
  bool dest_exists = ::lstat(dest.c_str(), &dst) == 0;
  if (dest_exists) {
    if (plan.overwrite == OverwriteMode::Never) return Result::Skipped;
    // Equal times are skipped; the source must be strictly newer to be copied.
    if (plan.overwrite == OverwriteMode::LastModified && MTime(src) <= MTime(dst))
      return Result::Skipped;
    if (S_ISDIR(dst.st_mode)) return Result::Failed;
  }
  // O_NONBLOCK keeps open from waiting for a writer if the path has become a FIFO since the stat.
  int in = ::open(e.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return Result::Failed;
  fs::create_directories(dest.parent_path(), ec);
  // Checked again because the directories may only now exist.
  if (ec || !StaysUnderRoot(plan.data_root, dest.parent_path())) {
    ::close(in);
    return Result::Failed;
  }
  // Written beside the destination and renamed into place, so a failed copy
  // never leaves a truncated file under the object's name.
  fs::path tmp = dest.parent_path() / ("." + dest.filename().string() + ".xfrtmp-" + RandomId(8));
  // O_EXCL makes the open fail if the name is taken, so the unlink below only concerns a file
  // created here.
  int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (out < 0) {
    ::close(in);
    return Result::Failed;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than asked: if 40000 of 65536 go out, the next turn sends the
    // remaining 25536 from offset 40000.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  ::close(in);
  if (ok) {
    // Keeping the source's modification time lets a later LastModified run find equal times and
    // skip an unchanged file.
    struct timespec times[2] = {src.st_atim, src.st_mtim};
    ok = ::futimens(out, times) == 0;
  }
  // close can still report a write error, so it comes before the rename that makes the file
  // visible.
  if (::close(out) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), dest.c_str()) == 0;
  if (!ok) ::unlink(tmp.c_str());
  return ok ? Result::Copied : Result::Failed;
}

}  // namespace

// Compiles the filters only for the exception that a bad expression throws, so a caller can refuse
// them without starting a copy.
void CheckFilters(const CopyFilters& filters) { (void)CompileFilters(filters); }

CopyOutcome RunCopy(const CopyPlan& plan, const std::function<bool()>& should_stop,
                    const std::function<void(const CopyOutcome&)>& progress) {
  Compiled compiled = CompileFilters(plan.filters);
  CopyOutcome out;
  std::vector<Entry> entries = ListSource(plan, compiled);
  for (const auto& e : entries) {
    ++out.total_count;
    out.total_size += e.size;
  }
  out.listing_complete = true;
  if (progress) progress(out);
  for (const auto& e : entries) {
    // Asked only between entries, so a file being copied is finished first. Entries not reached
    // count in the totals but not as copied, skipped or failed.
    if (should_stop && should_stop()) {
      out.stopped = true;
      return out;
    }
    switch (CopyOne(plan, e)) {
      case Result::Copied:
        ++out.copied_count;
        // Uses the size seen by the listing, as total_size does, so the sums agree even if the
        // file has changed since.
        out.copied_size += e.size;
        break;
      case Result::Skipped:
        ++out.skipped_count;
        out.skipped_size += e.size;
        break;
      case Result::Failed:
        ++out.failed_count;
        out.failed_keys.push_back(e.key);
        break;
    }
    if (progress) progress(out);
  }
  return out;
}

}  // namespace xfr::emulator
