#include "connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

namespace xfr::emulator {

namespace {

thread_local uint64_t t_connection = 0;

// The inode of a socket descriptor ("socket:[1234]" in /proc), or 0.
ino_t SocketInode(const std::string& link) {
  if (!link.starts_with("socket:[")) return 0;
  return static_cast<ino_t>(std::strtoull(link.c_str() + 8, nullptr, 10));
}

bool IsConnectionOf(int fd, int port) {
  sockaddr_storage local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return false;
  if (local.ss_family != AF_INET) return false;
  if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) return false;
  // The listening socket has no peer.
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) == 0;
}

}  // namespace

class CountingQueue : public httplib::TaskQueue {
 public:
  CountingQueue(ConnectionTable& table, int threads, std::function<void(uint64_t)> accepted)
      : table_(table), accepted_(std::move(accepted)), pool_(static_cast<size_t>(threads)) {}
  void enqueue(std::function<void()> fn) override {
    const uint64_t id = table_.Register();
    if (accepted_) accepted_(id);
    pool_.enqueue([this, id, fn = std::move(fn)] {
      t_connection = id;
      fn();
      t_connection = 0;
      table_.Unregister(id);
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  ConnectionTable& table_;
  std::function<void(uint64_t)> accepted_;
  httplib::ThreadPool pool_;
};

ConnectionTable::~ConnectionTable() {
  std::lock_guard lock(mu_);
  for (auto& [id, s] : sockets_) ::close(s.fd);
}

httplib::TaskQueue* ConnectionTable::MakeTaskQueue(int threads,
                                                   std::function<void(uint64_t)> accepted) {
  return new CountingQueue(*this, threads, std::move(accepted));
}

uint64_t ConnectionTable::Current() { return t_connection; }

uint64_t ConnectionTable::Register() {
  const uint64_t id = ++next_id_;
  std::lock_guard lock(mu_);
  std::set<ino_t> known;
  for (const auto& [other, s] : sockets_) known.insert(s.inode);
  // The socket just accepted is the one of our port that is not known yet.
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return id;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const int fd = std::atoi(e->d_name);
    if (fd == ::dirfd(dir)) continue;
    char link[64];
    ssize_t n = ::readlinkat(::dirfd(dir), e->d_name, link, sizeof link - 1);
    if (n <= 0) continue;
    const ino_t inode = SocketInode(std::string(link, static_cast<size_t>(n)));
    if (inode == 0 || known.count(inode) || !IsConnectionOf(fd, port_)) continue;
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) continue;
    // The descriptor may have been closed and reused since it was listed.
    struct stat st {};
    if (::fstat(copy, &st) != 0 || st.st_ino != inode) {
      ::close(copy);
      continue;
    }
    sockets_[id] = Socket{copy, inode};
    break;
  }
  ::closedir(dir);
  return id;
}

void ConnectionTable::Unregister(uint64_t id) {
  std::lock_guard lock(mu_);
  auto it = sockets_.find(id);
  if (it == sockets_.end()) return;
  ::close(it->second.fd);
  sockets_.erase(it);
}

bool ConnectionTable::Reset(uint64_t id) {
  int fd = -1;
  {
    std::lock_guard lock(mu_);
    auto it = sockets_.find(id);
    if (it == sockets_.end()) return false;
    fd = it->second.fd;
  }
  // The part of the answer already written must reach the peer before the
  // reset, or the peer sees less than the fault promises. The descriptor
  // stays open: only this connection's own thread unregisters it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int queued = 0;
  while (::ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Disconnecting a connected TCP socket sends a reset, as closing with a zero
  // linger time would, while httplib still holds the descriptor.
  sockaddr unspec{};
  unspec.sa_family = AF_UNSPEC;
  return ::connect(fd, &unspec, sizeof unspec) == 0;
}

void ConnectionTable::SetBusy(uint64_t id, bool busy) {
  std::lock_guard lock(mu_);
  if (auto it = sockets_.find(id); it != sockets_.end()) it->second.busy = busy;
}

void ConnectionTable::EndIdle() {
  std::lock_guard lock(mu_);
  for (const auto& [id, s] : sockets_)
    if (!s.busy) ::shutdown(s.fd, SHUT_RD);
}

size_t ConnectionTable::Open() {
  std::lock_guard lock(mu_);
  return sockets_.size();
}

}  // namespace xfr::emulator
