/*
 * Takes jobs through their runs, with one thread per run and the visible state in the store. Start
 * writes a history entry and spawns Execute, which moves job and entry from phase to phase, copies
 * files or makes up counters, and records how the run ended. Pause and Close set a live run's stop
 * reason and the job's status, and leave its history entry to Execute. Where both locks are held,
 * mu_ is taken before the store's. A run that may still be working is joined without mu_, because
 * Execute needs it to mark itself done.
 */
#include "runner.h"

#include <cstdio>

#include "api_error.h"
#include "data_root.h"
#include "report.h"
#include "util.h"
#include "values.h"

namespace xfr::emulator {

using codec::Value;
using std::chrono::steady_clock;

// The newline ends the job name, so the entries of "job1" are not found under "job".
std::string HistoryPrefix(const std::string& job) { return job + "\n"; }

std::string HistoryKey(const std::string& job, int64_t runtime_id) {
  char digits[24];
  // Padded to ten digits so that keys sort as the numbers do: run 10 comes after run 9, where
  // plain "10" would sort before "9". LastRun depends on this order.
  std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(runtime_id));
  return HistoryPrefix(job) + digits;
}

// This is a key in the store, not a file on disk. An address of type "inv" can give it as its
// InvPath to copy a run's failed objects again.
std::string InventoryPath(const std::string& job, int64_t runtime_id) {
  return "inventory/" + job + "/" + std::to_string(runtime_id) + "/failed_objects.txt";
}

namespace {

// Gives no windows when the job has no such filter, and throws InvalidArgument for a time that
// does not parse. An empty bound is treated like an absent one.
std::vector<TimeRange> TimeRanges(const Value& job, std::string_view which) {
  std::vector<TimeRange> out;
  const Value* list = At(job, {"FilterRule", "LastModifiedFilters", which, "TimeFilter"});
  if (!list) return out;
  auto one = [&](const Value& item) {
    TimeRange r;
    for (auto [field, slot] : {std::pair{std::string_view("StartTime"), &r.start},
                               std::pair{std::string_view("EndTime"), &r.end}}) {
      auto text = TextAt(item, {field});
      if (!text || text->empty()) continue;
      auto t = ParseTime(*text);
      if (!t) throw InvalidArgument(std::string(field) + " " + *text + " is not an RFC 3339 time");
      *slot = t;
    }
    // A window without bounds says nothing; as an exclusion it would drop
    // every object.
    if (r.start || r.end) out.push_back(r);
  };
  // TimeFilter may be a list or a single object, and both are read the same way.
  if (list->IsArray()) {
    for (const auto& item : list->AsArray()) one(item);
  } else {
    one(*list);
  }
  return out;
}

// A stable hash, so that simulated counters stay the same across restarts.
uint64_t Fnv1a(std::string_view s) {
  // Unsigned overflow wraps by definition, and reading bytes as unsigned char avoids the
  // platform's choice of char sign, so a name hashes alike everywhere.
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Writes every counter, zeros included, so that Start can reset the entry of a resumed run with an
// empty outcome.
void PutCounters(Value& h, const CopyOutcome& o) {
  h.Set("TotalCount", Value(static_cast<long long>(o.total_count)));
  h.Set("TotalSize", Value(static_cast<long long>(o.total_size)));
  h.Set("CopiedCount", Value(static_cast<long long>(o.copied_count)));
  h.Set("CopiedSize", Value(static_cast<long long>(o.copied_size)));
  h.Set("SkippedCount", Value(static_cast<long long>(o.skipped_count)));
  h.Set("SkippedSize", Value(static_cast<long long>(o.skipped_size)));
  h.Set("FailedCount", Value(static_cast<long long>(o.failed_count)));
  h.Set("ListStatus", Value(o.listing_complete ? "Finished" : "Listing"));
}

// The states in which a run is under way. Suspended and closing jobs are not among them.
bool Active(std::string_view status) {
  return status == kJobLaunching || status == kJobPreparing || status == kJobDoing;
}

// The most recent history entry of a job, with its key.
std::optional<std::pair<std::string, Value>> LastRun(const Store& store, const std::string& job) {
  // Listing backwards with a limit of one gives the highest run number, thanks to the padded keys.
  auto page = store.List(kHistoryKind, HistoryPrefix(job), "", 1, /*descending=*/true);
  if (page.items.empty()) return std::nullopt;
  return page.items.front();
}

// A job created with CreateReport true gets the report of each run as the run
// ends, so that GetReport answers without a CreateReport call of its own.
void FileReportIfAsked(Store& store, const Value& job, const Value& run) {
  // RunEnded reads RuntimeState, so callers must set the final state on the entry first. A
  // suspended run passes through here without a report.
  if (!FlagAt(job, {"CreateReport"}) || !RunEnded(run)) return;
  auto version = TextAt(job, {"Version"});
  auto runtime_id = IntAt(run, {"RuntimeId"});
  if (!version || !runtime_id) return;
  store.Insert(kReportKind, ReportKey(*version, *runtime_id), MakeReport(job, run));
}

ApiError NoSuchJob(const std::string& job) {
  return ApiError(404, "NoSuchImportJob", "The import job " + job + " does not exist");
}

ApiError WrongState(const std::string& job, std::string_view status, std::string_view wanted) {
  return ApiError(409, "InvalidImportJobStatus",
                  "The import job " + job + " is " + std::string(status) + " and cannot be " +
                      std::string(wanted));
}

// What a run reads and writes, resolved from the job's addresses.
struct Source {
  bool local = false;         // real files under the data root
  std::string type;           // address type of the data ("local", "qbk", ...)
  // nullopt means that the source directory is listed. A list without keys is something else: an
  // inventory that names nothing to copy.
  std::optional<std::vector<std::string>> keys;  // inventory keys
  std::filesystem::path dir;
};

}  // namespace

// Throws when an expression or a time is malformed. Execute calls this before RunCopy, so a bad
// filter fails the run before any object is copied.
CopyFilters FiltersFromJob(const Value& job) {
  CopyFilters f;
  // Empty expressions (an empty element in the request) are left out: as an
  // exclusion one would match every key.
  auto expressions = [&](std::string_view which) {
    auto list = TextsAt(job, {"FilterRule", "KeyFilters", which, "Regex"});
    std::erase(list, std::string());
    return list;
  };
  f.include_keys = expressions("Includes");
  f.exclude_keys = expressions("Excludes");
  f.include_times = TimeRanges(job, "Includes");
  f.exclude_times = TimeRanges(job, "Excludes");
  f.exclude_dir = FlagAt(job, {"FilterRule", "FileTypeFilters", "ExcludeDir"});
  f.exclude_symlink = FlagAt(job, {"FilterRule", "FileTypeFilters", "ExcludeSymlink"});
  CheckFilters(f);
  return f;
}

JobRunner::JobRunner(Store& store, RunnerOptions options)
    : store_(store), options_(std::move(options)) {}

// The threads use this object, and destroying a std::thread that was not joined ends the process,
// so all runs are joined first.
JobRunner::~JobRunner() { Shutdown(); }

// Clears up after a process that ended during runs: their jobs still read as active in the store,
// though no thread serves them. It must run before the first Start, since it cannot tell a live
// run from a left-over one. Suspended jobs are left alone and can go on.
void JobRunner::RecoverInterrupted() {
  auto lock = store_.Lock();
  for (auto& [name, job] : store_.All(kJobKind)) {
    auto status = TextAt(job, {"Status"}).value_or("");
    if (!Active(status)) continue;
    job.Set("Status", Value(kJobInterrupted));
    store_.Put(kJobKind, name, job);
    if (auto last = LastRun(store_, name)) {
      Value h = last->second;
      h.Set("Status", Value(kJobInterrupted));
      h.Set("RuntimeState", Value("Interrupted"));
      h.Set("EndTime", Value(NowText()));
      h.Set("Message", Value("the service stopped during this run"));
      store_.Put(kHistoryKind, last->first, h);
      FileReportIfAsked(store_, job, h);
    }
  }
}

// The caller must hold mu_. Joining under it cannot deadlock here, because a run sets done in its
// last use of mu_ and only notifies afterwards.
void JobRunner::Reap() {
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (it->second->done) {
      if (it->second->thread.joinable()) it->second->thread.join();
      it = runs_.erase(it);
    } else {
      ++it;
    }
  }
}

// Waits for a stopping run, then checks the job, writes its entry and spawns the thread under both
// locks. Throws when the job is unknown, active, closing or still has a run, or when the service
// is stopping.
void JobRunner::Start(const std::string& name) {
  // A run that was just paused may still be winding down: wait for it, so
  // that a start right after a pause goes on with that run.
  std::unique_ptr<Run> stopping;
  {
    std::lock_guard guard(mu_);
    auto it = runs_.find(name);
    if (it != runs_.end() && !it->second->done && it->second->stop != StopReason::None) {
      stopping = std::move(it->second);
      runs_.erase(it);
    }
  }
  // Joined without mu_, which Execute takes to set done; holding it here would deadlock.
  if (stopping && stopping->thread.joinable()) stopping->thread.join();

  std::lock_guard guard(mu_);
  // Removes finished runs, which would otherwise make runs_.count below refuse the start.
  Reap();
  // StopAll sets the flag under the same mutex, so no run can be added after it has emptied the
  // map.
  if (shutting_down_) throw ApiError(503, "ServiceUnavailable", "The service is stopping");
  auto lock = store_.Lock();
  auto job = store_.Get(kJobKind, name);
  if (!job) throw NoSuchJob(name);
  std::string status = TextAt(*job, {"Status"}).value_or("");
  if (Active(status) || status == kJobClosing || runs_.count(name))
    throw WrongState(name, status, "started");

  auto last = LastRun(store_, name);
  // The first run is 1, and after run 4 comes 5. If run 4 was suspended, the number goes back to 4
  // and its entry is overwritten with a new start time and zero counters.
  int64_t runtime_id = last ? IntAt(last->second, {"RuntimeId"}).value_or(0) + 1 : 1;
  if (last && status == kJobSuspend &&
      TextAt(last->second, {"RuntimeState"}).value_or("") == "Suspended")
    runtime_id -= 1;  // the suspended run goes on

  Value h = Value::MakeObject();
  h.Set("Name", Value(name));
  h.Set("RuntimeId", Value(std::to_string(runtime_id)));
  h.Set("JobVersion", Value(TextAt(*job, {"Version"}).value_or("")));
  h.Set("Operator", Value("user"));
  h.Set("StartTime", Value(NowText()));
  h.Set("Status", Value(kJobLaunching));
  h.Set("RuntimeState", Value("Running"));
  PutCounters(h, CopyOutcome{});
  // Entry and job are stored before the thread starts, because Execute gives up when either is
  // missing.
  store_.Put(kHistoryKind, HistoryKey(name, runtime_id), h);
  job->Set("Status", Value(kJobLaunching));
  job->Set("ModifyTime", Value(NowText()));
  store_.Put(kJobKind, name, *job);

  auto run = std::make_unique<Run>();
  run->job = name;
  run->runtime_id = runtime_id;
  // Moving the unique_ptr into the map does not move the Run itself, so this pointer stays valid
  // for the thread.
  Run* raw = run.get();
  runs_[name] = std::move(run);
  raw->thread = std::thread([this, raw] { Execute(*raw); });
}

// Does nothing for a job already suspended and refuses one that is not active. The job changes at
// once, while the history entry follows when Execute winds down.
void JobRunner::Pause(const std::string& name) {
  std::lock_guard guard(mu_);
  auto lock = store_.Lock();
  auto job = store_.Get(kJobKind, name);
  if (!job) throw NoSuchJob(name);
  std::string status = TextAt(*job, {"Status"}).value_or("");
  if (status == kJobSuspend) return;
  if (!Active(status)) throw WrongState(name, status, "suspended");
  // Set under the store's lock, under which Execute also reads it before writing a state. So a
  // phase change cannot overwrite the suspended status written below.
  if (auto it = runs_.find(name); it != runs_.end() && !it->second->done)
    it->second->stop = StopReason::Pause;
  job->Set("Status", Value(kJobSuspend));
  job->Set("ModifyTime", Value(NowText()));
  store_.Put(kJobKind, name, *job);
  cv_.notify_all();
}

// Unlike Pause, this accepts jobs that are not active, such as finished or suspended ones. Closing
// twice changes nothing.
void JobRunner::Close(const std::string& name) {
  std::lock_guard guard(mu_);
  auto lock = store_.Lock();
  auto job = store_.Get(kJobKind, name);
  if (!job) throw NoSuchJob(name);
  std::string status = TextAt(*job, {"Status"}).value_or("");
  if (status == kJobClosing) return;
  bool running = false;
  if (auto it = runs_.find(name); it != runs_.end() && !it->second->done) {
    it->second->stop = StopReason::Close;
    running = true;
  }
  // A suspended run without a live thread has no Execute left to end its entry, so that is done
  // here, along with any report due.
  if (!running) {
    if (auto last = LastRun(store_, name);
        last && TextAt(last->second, {"RuntimeState"}).value_or("") == "Suspended") {
      Value h = last->second;
      h.Set("RuntimeState", Value("Closed"));
      h.Set("Status", Value(kJobClosing));
      h.Set("EndTime", Value(NowText()));
      store_.Put(kHistoryKind, last->first, h);
      FileReportIfAsked(store_, *job, h);
    }
  }
  job->Set("Status", Value(kJobClosing));
  job->Set("ModifyTime", Value(NowText()));
  store_.Put(kJobKind, name, *job);
  cv_.notify_all();
}

// A run that was told to stop still counts as running until its thread has marked it done.
bool JobRunner::IsRunning(const std::string& name) {
  std::lock_guard guard(mu_);
  auto it = runs_.find(name);
  return it != runs_.end() && !it->second->done;
}

// Returns at once when the job has no run. The Shutdown reason keeps Execute from writing an end
// state, so the job's status stays as it was. The run is moved out of the map so that it can be
// joined without mu_.
void JobRunner::StopAndWait(const std::string& name) {
  std::unique_ptr<Run> run;
  {
    std::lock_guard guard(mu_);
    auto it = runs_.find(name);
    if (it == runs_.end()) return;
    if (!it->second->done) it->second->stop = StopReason::Shutdown;
    run = std::move(it->second);
    runs_.erase(it);
    cv_.notify_all();
  }
  if (run->thread.joinable()) run->thread.join();
}

void JobRunner::Shutdown() { StopAll(true); }

// Tells all runs to stop before joining the first, so they wind down side by side. Only with
// shutting_down set are later starts refused.
void JobRunner::StopAll(bool shutting_down) {
  std::map<std::string, std::unique_ptr<Run>> runs;
  {
    std::lock_guard guard(mu_);
    if (shutting_down) shutting_down_ = true;
    for (auto& [name, run] : runs_)
      if (!run->done) run->stop = StopReason::Shutdown;
    // The local map now owns the runs and keeps them alive until they are joined below, outside
    // mu_.
    runs.swap(runs_);
    cv_.notify_all();
  }
  for (auto& [name, run] : runs)
    if (run->thread.joinable()) run->thread.join();
}

// Returns false when the timeout passes first, and true at once when there are no runs. Execute's
// notification after setting done wakes it.
bool JobRunner::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    for (const auto& [name, run] : runs_)
      if (!run->done) return false;
    return true;
  });
}

// Waits for one phase, or less if the run is told to stop, and returns whether it may go on.
// Execute calls it before and after the data work, so with a step of 20 ms an undisturbed run
// takes at least 40 ms.
bool JobRunner::Step(Run& run) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, options_.step, [&] { return run.stop != StopReason::None; });
  return run.stop == StopReason::None;
}

// The body of a run's thread. Errors from the data work become the run's message, because an
// exception leaving a thread would end the process.
void JobRunner::Execute(Run& run) {
  const std::string key = HistoryKey(run.job, run.runtime_id);
  // Moves job and history to a new state unless the run was stopped meanwhile.
  auto enter = [&](std::string_view status) {
    auto lock = store_.Lock();
    // Checked under the store's lock, so that a pause or close comes either before this check or
    // after both writes.
    if (run.stop != StopReason::None) return false;
    auto job = store_.Get(kJobKind, run.job);
    auto h = store_.Get(kHistoryKind, key);
    if (!job || !h) return false;
    job->Set("Status", Value(status));
    store_.Put(kJobKind, run.job, *job);
    h->Set("Status", Value(status));
    store_.Put(kHistoryKind, key, *h);
    return true;
  };
  auto record = [&](const CopyOutcome& o) {
    auto lock = store_.Lock();
    auto h = store_.Get(kHistoryKind, key);
    if (!h) return;
    PutCounters(*h, o);
    store_.Put(kHistoryKind, key, *h);
  };

  CopyOutcome outcome;
  std::string message;
  std::string source_type;
  // The order matters: the first refusal skips the rest, and with it the data work.
  bool stopped = !enter(kJobPreparing) || !Step(run) || !enter(kJobDoing);
  if (!stopped) {
    try {
      auto job = store_.Get(kJobKind, run.job);
      if (!job) throw NoSuchJob(run.job);
      auto address = [&](const char* field) {
        std::string addr_name = TextAt(*job, {field}).value_or("");
        auto a = store_.Get(kAddressKind, addr_name);
        if (!a)
          throw ApiError(404, "NoSuchImportAddress",
                         std::string(field) + " " + addr_name + " does not exist");
        return *a;
      };
      Value src = address("SrcAddress");
      Value dst = address("DestAddress");
      Source from;
      from.type = TextAt(src, {"AddressDetail", "AddressType"}).value_or("");
      std::string prefix = TextAt(src, {"AddressDetail", "Prefix"}).value_or("");
      // An inventory supplies the type and the keys, but the prefix is still the address's own.
      // The local check must therefore come after this block.
      if (from.type == "inv") {
        std::string inv_path = TextAt(src, {"AddressDetail", "InvPath"}).value_or("");
        auto inv = store_.Get(kInventoryKind, inv_path);
        if (!inv) throw InvalidArgument("InvPath " + inv_path + " names no inventory");
        from.type = TextAt(*inv, {"SourceType"}).value_or("");
        from.keys = TextsAt(*inv, {"Keys"});
      }
      from.local = from.type == "local";
      if (from.local) from.dir = ResolveUnderRoot(options_.data_root, prefix);
      bool dest_local = TextAt(dst, {"AddressDetail", "AddressType"}).value_or("") == "local";
      source_type = from.type;

      if (from.local && dest_local) {
        CopyPlan plan;
        plan.data_root = options_.data_root;
        plan.source_dir = from.dir;
        // A prefix that leaves the data root throws here, and the run then ends as failed.
        plan.dest_dir = ResolveUnderRoot(options_.data_root,
                                         TextAt(dst, {"AddressDetail", "Prefix"}).value_or(""));
        plan.keys = from.keys;
        plan.filters = FiltersFromJob(*job);
        auto mode = TextAt(*job, {"OverwriteMode"}).value_or("always");
        // An unknown mode is treated like an absent one: every object is copied.
        plan.overwrite = ParseOverwriteMode(mode).value_or(OverwriteMode::Always);
        auto last_write = steady_clock::time_point{};
        outcome = RunCopy(
            plan, [&] { return run.stop != StopReason::None; },
            [&](const CopyOutcome& o) {
              auto now = steady_clock::now();
              // The first call, after the listing, is always recorded. Later ones are recorded at
              // most every 100 ms, to spare the store a write per object, and the record after the
              // copy stores the final numbers.
              if (o.copied_count + o.skipped_count + o.failed_count == 0 ||
                  now - last_write > std::chrono::milliseconds(100)) {
                record(o);
                last_write = now;
              }
            });
      } else {
        // Nothing to read: counters that depend only on the job's name.
        uint64_t h = Fnv1a(run.job);
        // An inventory gives its own number of keys; otherwise the count lies between 16 and 63. A
        // hash of 100 gives 16 + 4 = 20 objects and a total size of 81920.
        outcome.total_count = from.keys ? static_cast<int64_t>(from.keys->size())
                                        : static_cast<int64_t>(16 + h % 48);
        outcome.total_size = outcome.total_count * 4096;
        outcome.copied_count = outcome.total_count;
        outcome.copied_size = outcome.total_size;
        outcome.listing_complete = true;
      }
      stopped = outcome.stopped;
    } catch (const xfr::Error& e) {
      message = e.Text();
    } catch (const std::exception&) {
      // Whatever went wrong, the run ends as failed instead of taking the
      // service down with it.
      message = "the run failed unexpectedly";
    }
    record(outcome);
    // A second phase with the job still in its doing state, in which a pause or close can reach
    // even a very short run.
    if (!stopped) stopped = !Step(run);
  }

  {
    auto lock = store_.Lock();
    // Read once under the store's lock, so that the whole end state follows from one reason.
    StopReason reason = run.stop;
    auto job = store_.Get(kJobKind, run.job);
    auto h = store_.Get(kHistoryKind, key);
    // On Shutdown nothing is written. The job stays active in the store, which is how
    // RecoverInterrupted recognises it at the next start.
    if (job && h && reason != StopReason::Shutdown) {
      PutCounters(*h, outcome);
      if (!message.empty()) h->Set("Message", Value(message));
      // Pause and Close have already set the job's status, so these two branches change only the
      // entry. A suspended one gets no EndTime, since it may go on.
      if (reason == StopReason::Pause) {
        h->Set("Status", Value(kJobSuspend));
        h->Set("RuntimeState", Value("Suspended"));
      } else if (reason == StopReason::Close) {
        h->Set("Status", Value(kJobClosing));
        h->Set("RuntimeState", Value("Closed"));
        h->Set("EndTime", Value(NowText()));
      } else {
        // A run that could not reach its data (an address gone or leading out
        // of the data root) did not finish: reporting it as finished would
        // read as a success with nothing to copy.
        std::string_view end_status = message.empty() ? kJobFinished : kJobInterrupted;
        h->Set("Status", Value(end_status));
        h->Set("RuntimeState", Value(message.empty() ? "Finished" : "Failed"));
        h->Set("EndTime", Value(NowText()));
        job->Set("Status", Value(end_status));
        store_.Put(kJobKind, run.job, *job);
        // Objects that failed singly do not make the run fail. Their keys are kept with the source
        // type, which is what the "inv" branch above reads back.
        if (outcome.failed_count > 0) {
          Value inv = Value::MakeObject();
          inv.Set("SourceType", Value(source_type));
          Value keys = Value::MakeArray();
          for (const auto& k : outcome.failed_keys) keys.Push(Value(k));
          inv.Set("Keys", keys);
          store_.Put(kInventoryKind, InventoryPath(run.job, run.runtime_id), inv);
        }
      }
      store_.Put(kHistoryKind, key, *h);
      FileReportIfAsked(store_, *job, *h);
    }
  }
  {
    // Set under mu_ so that WaitIdle cannot miss the change between its check and its wait. It
    // comes after the store writes, so whoever sees done also finds the end state.
    std::lock_guard guard(mu_);
    run.done = true;
  }
  cv_.notify_all();
}

}  // namespace xfr::emulator
