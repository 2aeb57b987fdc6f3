#pragma once
// The emulator as a child process for the tests that run it apart from
// themselves (the end-to-end tests): started on a free port of 127.0.0.1 and
// stopped by its process id.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/tls_certificates.h"

namespace xfr::emulator {

class EmulatorProcess {
 public:
  // Starts `binary` with `args` (add "--data-root", keys, ... yourself; "--port 0"
  // is added) and `env` added to this process's environment, and reads the
  // port from its first line. Throws xfr::Error when it does not start or
  // print a port within `timeout`.
  EmulatorProcess(const std::string& binary, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Stops the process (SIGTERM, then SIGKILL after 10 s) if still running.
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // Sends SIGTERM and waits up to `timeout`; returns the exit status, or -1
  // when the process had to be killed.
  int Stop(std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace xfr::emulator
