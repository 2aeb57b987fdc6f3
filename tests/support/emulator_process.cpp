/*
 * Spawns the emulator with its standard output on a pipe, reads the port it prints there, and
 * later ends it by process id. The constructor returns only with a child that has printed a port;
 * on failure it throws and leaves no child behind. Stop sets pid_ back to -1 once the child is
 * reaped, and the destructor relies on that to do nothing after an earlier Stop.
 */
#include "support/emulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "core/error.h"

extern char** environ;

namespace xfr::emulator {

EmulatorProcess::EmulatorProcess(const std::string& binary, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env,
                                 std::chrono::milliseconds timeout) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw xfr::Error("cannot make a pipe");
  std::vector<std::string> argv_text{binary};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  argv_text.push_back("--port");
  argv_text.push_back("0");
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard output loses the close-on-exec flag; the pipe's own two ends keep it and
  // so do not leak into the emulator.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    pid_ = -1;
    throw xfr::Error("cannot start " + binary);
  }
  // The first line is the port; read it without waiting longer than allowed.
  std::string line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (line.find('\n') == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[64];
    ssize_t n = ::read(out[0], buf, sizeof buf);
    // Gets 0 bytes when the child ends without a full line, which works because the parent has
    // closed its own write end above.
    if (n <= 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  try {
    size_t used = 0;
    port_ = std::stoi(line, &used);
    // "8080\n" gives 8080 with used at 4, where the line feed must stand; a port cut short by the
    // deadline has none there and is refused.
    if (port_ <= 0 || line[used] != '\n') throw std::invalid_argument("no port");
  } catch (const std::exception&) {
    // A constructor that throws gets no destructor call, so the child is stopped here.
    Stop();
    throw xfr::Error("the emulator printed no port: " + line);
  }
}

EmulatorProcess::~EmulatorProcess() { Stop(); }

int EmulatorProcess::Stop(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // A child ended by a signal, even the SIGTERM sent above, has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace xfr::emulator
