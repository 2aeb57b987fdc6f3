#pragma once
// The connections the server accepted. httplib hands a connection to its task
// queue right after accepting it and keeps the socket to itself; the table
// finds that socket and keeps a duplicate of it, so that the emulator can
// count connections, tell handlers which connection carries their request (a
// pool thread serves one connection at a time), reset a connection in the
// middle of an answer, and end idle kept-alive connections when it stops
// instead of waiting out their keep-alive time.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace httplib {
class TaskQueue;
}

namespace xfr::emulator {

class ConnectionTable {
 public:
  ConnectionTable() = default;
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // The port the server listens on (connections are told apart by it).
  void SetPort(int port) { port_ = port; }
  // A task queue for httplib that serves each connection on one of `threads`
  // pool threads; `accepted` is called once per connection with its id.
  httplib::TaskQueue* MakeTaskQueue(int threads, std::function<void(uint64_t id)> accepted);

  // The id of the connection that this thread serves (0: none).
  static uint64_t Current();

  // Aborts the connection with a TCP reset once what was written to it has
  // left the socket's send queue (waiting at most a second). False when the
  // connection is unknown.
  bool Reset(uint64_t id);
  // Marks the connection as serving a request (from the handler until its
  // answer is written) or as waiting for the next one.
  void SetBusy(uint64_t id, bool busy);
  // Ends reading on every connection that waits for its next request, which
  // closes it at once. Connections serving a request are left alone: httplib
  // writes nothing to a socket that can no longer be read.
  void EndIdle();
  size_t Open();

 private:
  friend class CountingQueue;
  uint64_t Register();      // on the accepting thread, for the socket just accepted
  void Unregister(uint64_t id);  // on the pool thread, when the connection is done

  struct Socket {
    int fd = -1;  // our duplicate
    ino_t inode = 0;
    bool busy = false;
  };
  int port_ = 0;
  std::atomic<uint64_t> next_id_{0};
  std::mutex mu_;
  std::map<uint64_t, Socket> sockets_;
};

}  // namespace xfr::emulator
