#pragma once
// The data side of a job run between local addresses: list the source
// directory (or the keys of a failed-object inventory), apply the job's
// filters and overwrite mode, and copy what remains into the destination.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <re2/re2.h>

namespace xfr::emulator {

// Overwrite modes a job may ask for:
//   "always"       copy every object, replacing what the destination holds
//                  (also what an absent mode means);
//   "never"        skip an object whose destination file already exists;
//   "lastmodified" copy only when the source is newer than the destination
//                  (copies keep the source's modification time).
enum class OverwriteMode { Always, Never, LastModified };
// nullopt for any other text.
std::optional<OverwriteMode> ParseOverwriteMode(const std::string& text);

struct TimeRange {
  std::optional<std::chrono::system_clock::time_point> start;  // inclusive
  std::optional<std::chrono::system_clock::time_point> end;    // exclusive
  bool Contains(std::chrono::system_clock::time_point t) const;
};

struct CopyFilters {
  // Keys are paths relative to the source prefix, "/"-separated; directories
  // end with "/". Without includes every key is included; a key is left out
  // when an exclude expression matches. Expressions match anywhere in the key
  // (anchor them with ^ and $ for whole keys).
  std::vector<std::string> include_keys, exclude_keys;
  // Modification-time windows, handled the same way.
  std::vector<TimeRange> include_times, exclude_times;
  bool exclude_dir = false;      // leave directories out (else each is an object)
  bool exclude_symlink = false;  // leave symbolic links out (else followed)
};

struct CopyPlan {
  std::filesystem::path data_root;
  std::filesystem::path source_dir;
  std::filesystem::path dest_dir;
  // When present, only these keys (a failed-object inventory) are copied.
  std::optional<std::vector<std::string>> keys;
  CopyFilters filters;
  OverwriteMode overwrite = OverwriteMode::Always;
};

struct CopyOutcome {
  bool listing_complete = false;
  bool stopped = false;  // the stop callback ended the run early
  int64_t total_count = 0, total_size = 0;
  int64_t copied_count = 0, copied_size = 0;
  int64_t skipped_count = 0, skipped_size = 0;
  int64_t failed_count = 0;
  std::vector<std::string> failed_keys;
};

// Compiles the key expressions; throws ApiError 400 naming "Regex" when one
// does not compile.
void CheckFilters(const CopyFilters& filters);

// Runs the copy. `should_stop` is asked before each object; `progress` gets the
// counters after the listing and after each object. Never throws for problems
// with single objects: those count as failed.
CopyOutcome RunCopy(const CopyPlan& plan, const std::function<bool()>& should_stop,
                    const std::function<void(const CopyOutcome&)>& progress);

}  // namespace xfr::emulator
