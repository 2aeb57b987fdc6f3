// batch: runs one command per line of a file or of standard input, each as
// `xfrutil <words>` would run alone (the same parser, settings, checks,
// requests, envelope and exit status), over the process's shared connections,
// and writes one JSON object per line in input order:
//
//   {"Line":3,"Args":["get-job","j1"],"ExitStatus":0,"Stdout":{...},"Stderr":""}
//
// Stdout holds the line's envelope as a JSON value (a text table as a
// string). With --parallel N up to N lines are in flight, and as many
// connections; the lines waiting to be written are bounded by N too, so an
// endless input runs in bounded memory. The batch's own global flags apply to
// every line (a line's own flag wins), so one --log-dir logs every line.
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <istream>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli/batch_line.h"
#include "cli/root.h"
#include "codec/json.h"
#include "commands/command.h"
#include "commands/registry.h"
#include "core/files.h"
#include "core/interrupt.h"
#include "core/mask.h"
#include "pipeline/transport.h"
#include "pipeline/transport_curl.h"

namespace xfr::commands {

namespace batch {
namespace {

constexpr int64_t kMaxParallel = 16;

// Why a batch line cannot ask anything: it has no standard input.
constexpr const char* kNoInput =
    "a batch line has no standard input: give --force to go on without asking";

struct Options {
  cli::BaseOptions* Base = nullptr;
  std::string File;
  int64_t Parallel = 1;
  bool StopOnError = false;
};

void Define(Command& c, Options& o) {
  cli::Int64VarPlus(c, &o.Parallel, "parallel", 0, 1,
                    "lines in flight at once, 1 to 16 (each with a connection of its own)");
  cli::BoolVarPlus(c, &o.StopOnError, "stop-on-error", 0, false,
                   "read no further line after the first that fails");
  // The lines resolve their own settings; the batch only logs itself.
  c.resolves_own_settings = true;
}

void Resolve(Options& o, const Args& args, RunContext&) {
  if (args.size() > 1) {
    throw cli::ErrorfPlus("batch reads one file (or standard input without one), not " +
                              std::to_string(args.size()),
                          "InvalidArgument");
  }
  o.File = args.empty() ? "" : args[0];
  if (o.Parallel < 1 || o.Parallel > kMaxParallel) {
    throw cli::ErrorfPlus("--parallel must be from 1 to " + std::to_string(kMaxParallel) +
                              ", not " + std::to_string(o.Parallel),
                          "InvalidArgument");
  }
}

// Commands that cannot run as a line: they are refused by name, after the
// line was parsed like any other.
std::unique_ptr<Command> BuildRefused(const CommandSpec& spec, cli::BaseOptions&) {
  auto c = std::make_unique<Command>();
  c->name = std::string(spec.name);
  c->short_desc = std::string(spec.short_desc);
  c->args = ArgRule::Any;
  c->skip_root_pre_run = true;
  const std::string why =
      spec.name == "batch"
          ? "a batch cannot run inside a batch: put its lines into this one"
          : "auth-config asks its questions on standard input, which a batch line does not "
            "have: run it on its own";
  c->run = [why](RunContext&) { throw cli::ErrorfPlus(why, "NotInBatch"); };
  return c;
}

// The registry the lines run with: every command, but these two refused.
cli::Registry LineRegistry() {
  static const std::vector<CommandSpec> refused = [] {
    std::vector<CommandSpec> specs;
    for (const CommandSpec* spec : commands::Registry()) {
      if (spec->name == "batch" || spec->name == "auth-config")
        specs.push_back({spec->name, spec->short_desc, spec->args, BuildRefused});
    }
    return specs;
  }();
  static const std::vector<const CommandSpec*> table = [] {
    std::vector<const CommandSpec*> t;
    for (const CommandSpec* spec : commands::Registry()) {
      const CommandSpec* use = spec;
      for (const CommandSpec& r : refused)
        if (r.name == spec->name) use = &r;
      t.push_back(use);
    }
    return t;
  }();
  return table;
}

// The line's arguments as the output shows them: the value of every
// secret-bearing flag masked (-k, and every long flag naming a secret, in any
// spelling), and URL passwords. A cluster of short flags holding k is
// masked from there on: masking too much is harmless here.
std::vector<std::string> MaskedArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  bool mask_next = false, flags_ended = false;
  for (const std::string& t : args) {
    if (mask_next) {
      out.push_back(cli::kSecretMask);
      mask_next = false;
      continue;
    }
    if (!flags_ended && t == "--") flags_ended = true;
    if (!flags_ended && t.starts_with("--")) {
      const size_t eq = t.find('=');
      if (t.substr(2, eq == std::string::npos ? std::string::npos : eq - 2).find("secret") !=
          std::string::npos) {
        if (eq == std::string::npos) {
          mask_next = true;
        } else {
          out.push_back(t.substr(0, eq + 1) + cli::kSecretMask);
          continue;
        }
      }
    } else if (!flags_ended && t.size() > 1 && t[0] == '-') {
      if (const size_t k = t.find('k', 1); k != std::string::npos) {
        if (k + 1 == t.size()) {
          mask_next = true;
        } else {
          out.push_back(t.substr(0, k + 1) + cli::kSecretMask);
          continue;
        }
      }
    }
    out.push_back(MaskUrlPasswords(t));
  }
  return out;
}

// The batch's global flags that were given, as "--name=value" words put
// before every line's own (a line's own flag comes later and wins).
std::vector<std::string> InheritedFlags(const cli::BaseOptions& b) {
  std::vector<std::string> words;
  const std::pair<const char*, const std::string*> flags[] = {
      {"endpoint", &b.Endpoint},     {"userid", &b.Userid},
      {"access-key-id", &b.AccessKeyId}, {"access-key-secret", &b.AccessKeySecret},
      {"config-path", &b.ConfigPath}, {"log-dir", &b.LogDir},
      {"regionid", &b.RegionId}};
  for (const auto& [name, value] : flags)
    if (!value->empty()) words.push_back(std::string("--") + name + "=" + *value);
  return words;
}

struct Slot {
  size_t line = 0;
  cli::BatchLine parsed;
  std::string output;  // the whole JSON object with its line feed, once done
  int status = 0;
  bool done = false;
  bool dropped = false;  // never started: the batch was stopped first
};

class Runner {
 public:
  Runner(RunContext& ctx, const Options& o, pipeline::Transport* transport)
      : ctx_(ctx),
        parallel_(static_cast<size_t>(o.Parallel)),
        stop_on_error_(o.StopOnError),
        inherited_(InheritedFlags(*o.Base)),
        transport_(transport) {
    if (parallel_ > 1) {
      for (size_t i = 0; i < parallel_; ++i) workers_.emplace_back([this] { Work(); });
    }
  }
  ~Runner() { Finish(); }
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Whether no further line should be read.
  bool Stopped() {
    std::lock_guard<std::mutex> lock(mu_);
    return stop_ || InterruptSignal() != 0;
  }

  void Add(size_t line, cli::BatchLine parsed) {
    auto slot = std::make_shared<Slot>();
    slot->line = line;
    slot->parsed = std::move(parsed);
    if (parallel_ == 1) {
      Run(*slot);
      std::lock_guard<std::mutex> lock(mu_);
      Finished(*slot);
      window_.push_back(slot);
      WriteReady();
      return;
    }
    std::unique_lock<std::mutex> lock(mu_);
    // At most N lines between reading and writing: memory is bounded by N.
    cv_.wait(lock, [&] { return window_.size() < parallel_; });
    window_.push_back(slot);
    queue_.push_back(slot);
    cv_.notify_all();
  }

  // Waits for every line in flight and writes what is left.
  void Finish() {
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [&] { return queue_.empty() && AllDone(); });
      closing_ = true;
      WriteReady();
    }
    cv_.notify_all();
    for (std::thread& t : workers_) t.join();
    workers_.clear();
  }

  bool AnyFailed() {
    std::lock_guard<std::mutex> lock(mu_);
    return failed_;
  }

 private:
  bool AllDone() const {
    for (const auto& s : window_)
      if (!s->done) return false;
    return true;
  }

  void Work() {
    while (true) {
      std::shared_ptr<Slot> slot;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;
        slot = queue_.front();
        queue_.pop_front();
        // Once stopped, no further line starts.
        if (InterruptSignal() != 0 || stop_) {
          slot->dropped = slot->done = true;
          WriteReady();
          cv_.notify_all();
          continue;
        }
      }
      Run(*slot);
      std::lock_guard<std::mutex> lock(mu_);
      Finished(*slot);
      WriteReady();
      cv_.notify_all();
    }
  }

  void Finished(Slot& slot) {
    slot.done = true;
    if (slot.status != 0) {
      failed_ = true;
      if (stop_on_error_) stop_ = true;
    }
  }

  // Writes the finished lines at the front, in input order, each whole.
  void WriteReady() {
    while (!window_.empty() && window_.front()->done) {
      const Slot& s = *window_.front();
      if (!s.dropped) *ctx_.out << s.output << std::flush;
      window_.pop_front();
    }
    cv_.notify_all();
  }

  // Runs a line; whatever goes wrong is that line's failure, never the
  // batch's (a worker thread must not end the process).
  void Run(Slot& slot) {
    try {
      RunLine(slot);
    } catch (const std::exception& e) {
      slot.status = 1;
      slot.output = Record(slot.line, std::nullopt, 1,
                           cli::FailRespText(e, cli::EnvelopeTime(ctx_.now(), ctx_.local_zone)),
                           "");
    }
  }

  void RunLine(Slot& slot) {
    std::ostringstream out, err;
    std::vector<std::string> shown;
    if (slot.parsed.kind == cli::BatchLine::Kind::kBad) {
      slot.status = 1;
      RunContext line = LineContext(out, err);
      cli::PrintFailResp(line, cli::ErrorfPlus(slot.parsed.error, "InvalidBatchLine"));
    } else {
      shown = MaskedArgs(slot.parsed.args);
      std::vector<std::string> args = inherited_;
      args.insert(args.end(), slot.parsed.args.begin(), slot.parsed.args.end());
      RunContext line = LineContext(out, err);
      slot.status = cli::Main(LineRegistry(), args, line);
    }
    slot.output = Record(slot.line, slot.parsed.kind == cli::BatchLine::Kind::kBad
                                        ? std::nullopt
                                        : std::optional(shown),
                         slot.status, out.str(), err.str());
  }

  // What a line's command sees: the run's clock, zone and environment, its
  // own output, no standard input, and the batch's shared transport.
  RunContext LineContext(std::ostream& out, std::ostream& err) const {
    RunContext line;
    line.out = &out;
    line.err = &err;
    line.in = nullptr;
    line.input_refusal = kNoInput;
    line.now = ctx_.now;
    line.user_home = ctx_.user_home;
    line.getenv = ctx_.getenv;
    line.local_zone = ctx_.local_zone;
    line.sleep = ctx_.sleep;
    line.transport = transport_;
    return line;
  }

  static std::string Record(size_t line, const std::optional<std::vector<std::string>>& args,
                            int status, const std::string& out, const std::string& err) {
    codec::Value record = codec::Value::MakeObject();
    record.Add("Line", static_cast<long long>(line));
    if (args) {
      codec::Value list = codec::Value::MakeArray();
      for (const std::string& a : *args) list.AsArray().push_back(codec::Value(a));
      record.Add("Args", std::move(list));
    } else {
      record.Add("Args", codec::Value());
    }
    record.Add("ExitStatus", static_cast<long long>(status));
    // An envelope is the one JSON document a run prints: it goes in as a
    // value; anything else (a table, a help text) as the text it is.
    codec::Value printed(out);
    if (!out.empty() && (out[0] == '{' || out[0] == '[')) {
      try {
        printed = codec::ParseJson(out);
      } catch (const std::exception&) {
      }
    }
    record.Add("Stdout", std::move(printed));
    record.Add("Stderr", codec::Value(err));
    return codec::WriteJson(record, codec::JsonStyle{.escape_html = false}) + "\n";
  }

  RunContext& ctx_;
  const size_t parallel_;
  const bool stop_on_error_;
  const std::vector<std::string> inherited_;
  pipeline::Transport* const transport_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Slot>> window_;  // read, not yet written, in input order
  std::deque<std::shared_ptr<Slot>> queue_;   // not yet started
  std::vector<std::thread> workers_;
  bool closing_ = false;
  bool stop_ = false;
  bool failed_ = false;
};

// Reads the next line (without its line feed) into `line`; false at the end
// of input. A line past the bound is read to its end but not kept.
bool NextLine(std::istream& in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  std::streambuf* buf = in.rdbuf();
  bool any = false;
  size_t skipped = 0;
  while (true) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (line.size() >= cli::kMaxBatchLineBytes) {
      // The rest of the line is passed over; a signal still ends an endless
      // one (a device as the file, say).
      if (!too_long || (++skipped & 0xFFFF) == 0) {
        if (InterruptSignal() != 0) return false;
      }
      too_long = true;
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
}

void Run(Options& o, RunContext& ctx) {
  std::ifstream file;
  std::istream* in = ctx.in;
  if (!o.File.empty() && o.File != "-") {
    // A folder opens, and reads as nothing: that would pass for an empty batch.
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::u8path(o.File), ec)) {
      throw cli::ErrorfPlus("open " + o.File + ": it is a folder, not a file of lines",
                            "FileReadErr");
    }
    file.open(std::filesystem::u8path(o.File), std::ios::binary);
    if (!file) {
      throw cli::ErrorfPlus("open " + o.File + ": " + SystemReason(errno), "FileReadErr");
    }
    in = &file;
  }
  // The lines share one transport, so that they share connections. Its trace
  // (DEBUG) goes to standard error: standard output holds the lines' records.
  std::unique_ptr<pipeline::CurlTransport> own;
  pipeline::Transport* transport = ctx.transport;
  if (transport == nullptr) {
    own = std::make_unique<pipeline::CurlTransport>(
        pipeline::TraceSwitch(pipeline::ProcessEnv("DEBUG")) ? ctx.err : nullptr);
    transport = own.get();
  }
  Runner runner(ctx, o, transport);
  std::string text;
  bool too_long = false;
  size_t number = 0;
  while (in != nullptr && !runner.Stopped() && NextLine(*in, text, too_long)) {
    ++number;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    cli::BatchLine parsed = too_long ? cli::BatchLine{cli::BatchLine::Kind::kBad, {},
                                                      "the line is longer than 1 MiB"}
                                     : cli::ReadBatchLine(text);
    if (parsed.kind == cli::BatchLine::Kind::kSkip) continue;
    runner.Add(number, std::move(parsed));
  }
  runner.Finish();
  if (const int signal = InterruptSignal()) {
    ctx.exit_status = cli::InterruptedExitStatus(signal);
  } else {
    ctx.exit_status = runner.AnyFailed() ? 1 : 0;
  }
}

}  // namespace
}  // namespace batch

extern const CommandSpec kBatch{
    "batch", "run one command per line of a file or of standard input", ArgRule::Any,
    Bind<batch::Options, batch::Define, batch::Resolve, batch::Run>};

}  // namespace xfr::commands
