// wait-job: follows a job with get-job-status's calls until it ends or the
// wait runs out, showing its progress on standard error, and ends with
// get-job-status's record: a success envelope for "succeed", a failure
// envelope otherwise.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "codec/json.h"
#include "commands/command.h"
#include "commands/job_summary.h"

namespace xfr::commands {

namespace wait_job {
namespace {

std::string HumanBytes(double bytes) {
  static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
  }
  size_t unit = 0;
  bytes /= 1024;
  while (bytes >= 1024 && unit + 1 < std::size(kUnits)) {
    bytes /= 1024;
    ++unit;
  }
  std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  return text;
}

std::string Elapsed(absl::Duration d) {
  const int64_t s = std::max<int64_t>(0, absl::ToInt64Seconds(d));
  char text[64];
  std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, s / 3600,
                s / 60 % 60, s % 60);
  return text;
}

bool HasRunData(const GetJobStatusRespBody& s) { return s.TotalCount >= 0; }

int64_t BytesDone(const GetJobStatusRespBody& s) {
  return std::max<int64_t>(0, s.CopiedSize) + std::max<int64_t>(0, s.SkippedSize);
}

// "IMPORT_JOB_CLOSED" reads "closed": a state get-job-status has no word for
// is still shown, and can still end the wait.
std::string WordOfState(const std::string& state) {
  // Only letters, digits and "_" of the service's text reach the terminal.
  std::string word;
  for (char c : state.starts_with("IMPORT_JOB_") ? state.substr(11) : state) {
    if (c >= 'A' && c <= 'Z') word += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') word += c;
  }
  return word;
}

bool IsFinal(const std::string& word) {
  return word == "succeed" || word == "failed" || word == "interrupt" || word == "closing" ||
         word == "closed";
}

// What the progress line shows: state and counters change it, throughput and
// elapsed time only refresh it.
bool SameProgress(const GetJobStatusRespBody& a, const GetJobStatusRespBody& b) {
  return a.Status == b.Status && a.TotalCount == b.TotalCount && a.TotalSize == b.TotalSize &&
         a.CopiedCount == b.CopiedCount && a.CopiedSize == b.CopiedSize &&
         a.SkippedCount == b.SkippedCount && a.SkippedSize == b.SkippedSize &&
         a.FailedCount == b.FailedCount;
}

// "j1: doing, 3/8 objects, 1 failed, 1.0 KiB of 3.0 KiB (33.33%), 12.0 KiB/s, 0:01:05"
std::string ProgressLine(const std::string& job, const GetJobStatusRespBody& s,
                         std::optional<double> bytes_per_second, absl::Duration elapsed) {
  std::string line = job + ": " + s.Status;
  if (HasRunData(s)) {
    line += ", " + std::to_string(std::max<int64_t>(0, s.CopiedCount) +
                                  std::max<int64_t>(0, s.SkippedCount)) +
            "/" + std::to_string(s.TotalCount) + " objects";
    if (s.FailedCount > 0) line += ", " + std::to_string(s.FailedCount) + " failed";
    line += ", " + HumanBytes(static_cast<double>(BytesDone(s))) + " of " +
            HumanBytes(static_cast<double>(std::max<int64_t>(0, s.TotalSize)));
    if (s.SizeProgress != "N/A") line += " (" + s.SizeProgress + ")";
  }
  if (bytes_per_second) line += ", " + HumanBytes(std::max(0.0, *bytes_per_second)) + "/s";
  return line + ", " + Elapsed(elapsed);
}

// Redraws one line on a terminal; elsewhere writes a line per change, so that a
// CI log holds a readable history rather than carriage returns.
class ProgressShow {
 public:
  ProgressShow(RunContext& ctx, std::string job, absl::Time start)
      : out_(ctx.err),
        terminal_(ctx.err != nullptr && ctx.stderr_is_terminal()),
        job_(std::move(job)),
        start_(start) {}
  ~ProgressShow() { EndLine(); }
  ProgressShow(const ProgressShow&) = delete;
  ProgressShow& operator=(const ProgressShow&) = delete;

  void Show(const GetJobStatusRespBody& s, absl::Time now) {
    std::optional<double> rate;
    if (HasRunData(s)) {
      if (!first_run_data_) first_run_data_ = std::pair{now, BytesDone(s)};
      const absl::Duration span = now - first_run_data_->first;
      if (span > absl::ZeroDuration())
        rate = static_cast<double>(BytesDone(s) - first_run_data_->second) /
               absl::ToDoubleSeconds(span);
    }
    if (out_ == nullptr) return;
    const std::string line = ProgressLine(job_, s, rate, now - start_);
    if (terminal_) {
      *out_ << '\r' << line << "\x1b[K" << std::flush;
      drawn_ = true;
    } else if (!last_ || !SameProgress(*last_, s)) {
      *out_ << line << '\n' << std::flush;
    }
    last_ = s;
  }

  void EndLine() {
    if (drawn_) *out_ << '\n' << std::flush;
    drawn_ = false;
  }

 private:
  std::ostream* out_;
  bool terminal_;
  std::string job_;
  absl::Time start_;
  bool drawn_ = false;
  std::optional<GetJobStatusRespBody> last_;
  std::optional<std::pair<absl::Time, int64_t>> first_run_data_;
};

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string JobName;
  int64_t Interval = 5;
  int64_t Timeout = 3600;
};

void Define(Command& c, Options& o) {
  cli::Int64VarPlus(c, &o.Interval, "interval", 0, 5, "seconds between two looks at the job");
  cli::Int64VarPlus(c, &o.Timeout, "timeout", 0, 3600,
                    "seconds to wait for the job to end before failing with WaitTimeout");
}

void Resolve(Options& o, const Args& args, RunContext&) {
  o.JobName = args.at(0);
  // A wait without a bound could outlive any job; zero and negative waits mean nothing.
  if (o.Interval < 1) {
    throw cli::ErrorfPlus(
        "--interval must be a whole number of seconds of at least 1, not " + std::to_string(o.Interval),
        "InvalidArgument");
  }
  if (o.Timeout < 1) {
    throw cli::ErrorfPlus(
        "--timeout must be a whole number of seconds of at least 1, not " + std::to_string(o.Timeout),
        "InvalidArgument");
  }
}

std::string Compact(const GetJobStatusRespBody& s) {
  return codec::WriteJson(codec::ToValueOf(s), codec::JsonStyle{.escape_html = false});
}

void Run(Options& o, RunContext& ctx) {
  service::Client& client = ctx.Client();
  const std::string& user = o.Base->Userid;
  const absl::Time start = ctx.now();
  const absl::Time deadline = start + absl::Seconds(o.Timeout);
  ProgressShow show(ctx, o.JobName, start);
  std::optional<GetJobStatusRespBody> last;  // the latest state seen
  try {
    while (true) {
      JobLook look = LookAtJob(client, user, o.JobName, LookRules{.DoingWithoutRun = true});
      const GetJobStatusRespBody& s = last.emplace(
          look.Summary.value_or(GetJobStatusRespBody{.Status = WordOfState(look.State)}));
      const absl::Time now = ctx.now();
      show.Show(s, now);
      if (IsFinal(s.Status)) {
        show.EndLine();
        if (s.Status == "succeed") {
          cli::PrintSucResp(ctx, s, look.StatusCode);
          return;
        }
        throw cli::ErrorfPlus("job " + o.JobName + " ended \"" + s.Status + "\": " + Compact(s),
                              "JobFailed");
      }
      if (now >= deadline) {
        show.EndLine();
        throw cli::ErrorfPlus("job " + o.JobName + " is still \"" + s.Status + "\" after " +
                                  std::to_string(o.Timeout) + " s: " + Compact(s),
                              "WaitTimeout");
      }
      ctx.sleep(std::min(absl::Seconds(o.Interval), deadline - now));
    }
  } catch (const std::exception&) {
    // Stopped by a signal: the envelope says where the job stood when last seen.
    const int signal = InterruptSignal();
    if (signal == 0) throw;
    show.EndLine();
    throw cli::InterruptedError(
        signal, last ? "job " + o.JobName + " was \"" + last->Status + "\" when last seen: " +
                           Compact(*last)
                     : "job " + o.JobName + " was not seen yet");
  }
}

}  // namespace
}  // namespace wait_job

extern const CommandSpec kWaitJob{
    "wait-job", "wait for a job to end", ArgRule::ExactlyOne,
    Bind<wait_job::Options, wait_job::Define, wait_job::Resolve, wait_job::Run>};

}  // namespace xfr::commands
