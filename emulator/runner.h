#pragma once
// Job runs. Starting a job begins a run (a new one, or the suspended one
// again); each run walks IMPORT_JOB_PREPARING -> IMPORT_JOB_DOING ->
// IMPORT_JOB_FINISHED on its own thread, one step time per phase, and keeps a
// history entry with its counters. Runs between local addresses really copy
// files; other address kinds are simulated with counters derived from the
// job's name.
//
// Job states the runner writes: a pause moves the job to IMPORT_JOB_SUSPEND at
// once and the run stops before its next object; a close moves it to
// IMPORT_JOB_CLOSING, which is final (a closed job cannot be started again).
// A run that cannot reach its data ends with IMPORT_JOB_INTERRUPTED and a
// history Message saying why.
// A run that was in progress when the emulator stopped is marked
// IMPORT_JOB_INTERRUPTED on the next start (RecoverInterrupted); starting the
// job again begins a new run.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "codec/value.h"
#include "copier.h"
#include "store.h"

namespace xfr::emulator {

inline constexpr std::string_view kJobBegin = "IMPORT_JOB_BEGIN";
inline constexpr std::string_view kJobLaunching = "IMPORT_JOB_LAUNCHING";
inline constexpr std::string_view kJobPreparing = "IMPORT_JOB_PREPARING";
inline constexpr std::string_view kJobSuspend = "IMPORT_JOB_SUSPEND";
inline constexpr std::string_view kJobClosing = "IMPORT_JOB_CLOSING";
inline constexpr std::string_view kJobInterrupted = "IMPORT_JOB_INTERRUPTED";
inline constexpr std::string_view kJobDoing = "IMPORT_JOB_DOING";
inline constexpr std::string_view kJobFinished = "IMPORT_JOB_FINISHED";

// Store kinds and keys the runner shares with the request handlers.
inline constexpr std::string_view kAddressKind = "address";
inline constexpr std::string_view kJobKind = "job";
inline constexpr std::string_view kHistoryKind = "history";
inline constexpr std::string_view kInventoryKind = "inventory";
// History entries of a job sort by run number under "<job>\n".
std::string HistoryPrefix(const std::string& job);
std::string HistoryKey(const std::string& job, int64_t runtime_id);
// Where a run's failed-object inventory is kept (the InvPath answered).
std::string InventoryPath(const std::string& job, int64_t runtime_id);

// The job's FilterRule as copy filters. Throws ApiError 400 naming the field
// when a time or an expression is malformed.
CopyFilters FiltersFromJob(const codec::Value& job);

struct RunnerOptions {
  std::filesystem::path data_root;
  std::chrono::milliseconds step{20};
  std::string region = "cn-hangzhou";
};

class JobRunner {
 public:
  JobRunner(Store& store, RunnerOptions options);
  ~JobRunner();
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;

  // Marks jobs that were launching, preparing or doing as interrupted.
  void RecoverInterrupted();

  // State changes asked for by UpdateJob; throw ApiError when the job's state
  // does not allow them (404 for a missing job, 409 for a wrong state).
  void Start(const std::string& job);
  void Pause(const std::string& job);
  void Close(const std::string& job);

  bool IsRunning(const std::string& job);
  // Stops the job's run, if any, and waits for its thread.
  void StopAndWait(const std::string& job);
  // Stops every run and waits; runs left are not marked. After a shutdown no
  // run starts any more.
  void StopAll(bool shutting_down = false);
  void Shutdown();
  // Waits until no run is active; false on timeout.
  bool WaitIdle(std::chrono::milliseconds timeout);

 private:
  enum class StopReason { None, Pause, Close, Shutdown };
  struct Run {
    std::string job;
    int64_t runtime_id = 0;
    std::atomic<StopReason> stop{StopReason::None};
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void Execute(Run& run);
  // Sleeps one step; false when the run was asked to stop.
  bool Step(Run& run);
  void Reap();  // joins finished threads; mu_ held

  Store& store_;
  RunnerOptions options_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::unique_ptr<Run>> runs_;
  bool shutting_down_ = false;
};

}  // namespace xfr::emulator
