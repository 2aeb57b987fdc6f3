#pragma once
// Test servers on 127.0.0.1, each stopped by its destructor: a small HTTP
// server on its own threads, a socket that listens but never accepts, an
// openssl TLS file server and tinyproxy (both started with temporary settings
// and stopped by their PID).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace xfr::testing {

inline int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// A socket listening on 127.0.0.1 at a port the system picks; `addr` gets
// its address.
inline int ListenOnLoopback(int backlog, sockaddr_in& addr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  addr = sockaddr_in{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(fd, backlog);
  return fd;
}

inline bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

struct RawRequest {
  std::string method, target, body;
  std::vector<std::pair<std::string, std::string>> headers;  // as received
  int connection = 0;  // which accepted connection carried it (1, 2, ...)
  std::string Header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() &&
          std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return v;
      }
    }
    return "<absent>";
  }
};

// Runs on a connection after a reply's bytes are written, with the server's
// stop flag so that it ends with the server at the latest.
using AfterReply = std::function<void(int fd, const std::atomic<bool>& stop)>;

// What the test server writes; `close` drops the connection afterwards; `then`
// goes on with the connection (stall, stream, reset: see below).
struct Reply {
  Reply(std::string b, bool c = false, AfterReply t = nullptr)
      : bytes(std::move(b)), close(c), then(std::move(t)) {}
  Reply(const char* b) : bytes(b) {}
  std::string bytes;
  bool close = false;
  AfterReply then;
};

// Sends nothing more until the client hangs up or the server stops.
inline void Stall(int fd, const std::atomic<bool>& stop) {
  char sink[4096];
  while (!stop) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0 && read(fd, sink, sizeof sink) <= 0) return;
  }
}

// Ends the connection with a reset instead of an orderly close (use with
// `close`), after giving the client a moment to take what was sent.
inline void Reset(int fd, const std::atomic<bool>&) {
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  linger hard{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

// Writes up to `total` filler bytes, generated as they go, until the client
// stops taking them; `sent` counts what the kernel accepted.
inline AfterReply Stream(size_t total, std::atomic<size_t>& sent) {
  return [total, &sent](int fd, const std::atomic<bool>& stop) {
    static const std::string chunk(64 * 1024, 'x');
    while (!stop && sent < total) {
      size_t n = std::min(chunk.size(), total - sent);
      ssize_t w = send(fd, chunk.data(), n, MSG_NOSIGNAL);
      if (w <= 0) return;
      sent += static_cast<size_t>(w);
    }
  };
}

// Writes `bytes` one at a time, `gap` apart: never silent for long, never
// done soon. Ends when all is sent, the client hangs up or the server stops.
inline AfterReply Trickle(std::string bytes, std::chrono::milliseconds gap) {
  return [bytes = std::move(bytes), gap](int fd, const std::atomic<bool>& stop) {
    for (char b : bytes) {
      std::this_thread::sleep_for(gap);
      if (stop || send(fd, &b, 1, MSG_NOSIGNAL) != 1) return;
    }
  };
}

// A small HTTP/1.1 server with keep-alive: the handler returns the raw answer
// bytes, so tests can send anything (duplicate headers, short bodies). Every
// connection is served on its own thread; all stop with the server.
class MiniHttpServer {
 public:
  using Handler = std::function<Reply(const RawRequest&)>;
  explicit MiniHttpServer(Handler handler) : handler_(std::move(handler)) {
    sockaddr_in addr{};
    fd_ = ListenOnLoopback(16, addr);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~MiniHttpServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    close(fd_);
  }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<RawRequest> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  static std::string Answer(int status, const std::string& reason, const std::string& body,
                            const std::vector<std::string>& headers = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : headers) out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
  }

 private:
  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 50) > 0;
  }
  void Accept() {
    int n = 0;
    while (!stop_) {
      if (!Readable(fd_)) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      workers_.emplace_back([this, c, id = ++n] { Serve(c, id); });
    }
  }
  void Serve(int c, int id) {
    std::string buf;
    char chunk[8192];
    while (!stop_) {
      size_t end = buf.find("\r\n\r\n");
      if (end == std::string::npos) {
        if (!Readable(c)) continue;
        ssize_t r = read(c, chunk, sizeof chunk);
        if (r <= 0) break;
        buf.append(chunk, static_cast<size_t>(r));
        continue;
      }
      RawRequest req;
      req.connection = id;
      std::istringstream head(buf.substr(0, end));
      std::string line;
      std::getline(head, line);
      std::istringstream first(line);
      first >> req.method >> req.target;
      size_t length = 0;
      while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        req.headers.emplace_back(line.substr(0, colon), value);
        if (colon == 14 && strncasecmp(line.c_str(), "content-length", 14) == 0) {
          length = std::stoul(value);
        }
      }
      while (buf.size() < end + 4 + length && !stop_) {
        if (!Readable(c)) continue;
        ssize_t r = read(c, chunk, sizeof chunk);
        if (r <= 0) break;
        buf.append(chunk, static_cast<size_t>(r));
      }
      req.body = buf.substr(end + 4, length);
      buf.erase(0, end + 4 + length);
      {
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(req);
      }
      Reply answer = handler_(req);
      if (!answer.bytes.empty()) {
        (void)send(c, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
      }
      if (answer.then) answer.then(c, stop_);
      if (answer.close) break;
    }
    close(c);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mu_;
  std::vector<RawRequest> requests_;
};

// A socket on 127.0.0.1 that listens but never accepts, its queue filled by
// connections of its own: a further connection attempt gets no reply at all
// and waits until the client gives up.
class StuckListener {
 public:
  StuckListener() {
    sockaddr_in addr{};
    fd_ = ListenOnLoopback(0, addr);
    port_ = ntohs(addr.sin_port);
    for (int i = 0; i < 8 && !full_; ++i) {
      int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      fillers_.push_back(f);
      connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      pollfd p{f, POLLOUT, 0};
      full_ = poll(&p, 1, 200) == 0;  // this one got no reply: the queue is full
    }
  }
  ~StuckListener() {
    for (int f : fillers_) close(f);
    close(fd_);
  }
  StuckListener(const StuckListener&) = delete;
  StuckListener& operator=(const StuckListener&) = delete;
  // Whether attempts now go unanswered.
  bool stuck() const { return full_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  bool full_ = false;
  std::vector<int> fillers_;
};

// "openssl s_server -WWW" on 127.0.0.1 serving the files of `dir` over TLS with
// the given certificate; stopped by its PID.
class TlsFileServer {
 public:
  TlsFileServer(const std::string& dir, const std::string& cert, const std::string& key) {
    port_ = FreePort();
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string accept = "127.0.0.1:" + std::to_string(port_);
      execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(),
             "-cert", cert.c_str(), "-key", key.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !CanConnect(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TlsFileServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return CanConnect(port_); }
  int port() const { return port_; }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

// tinyproxy on 127.0.0.1 requiring Basic credentials user/pass; its log names
// every connection and request it carried.
class TinyProxy {
 public:
  TinyProxy(const std::string& user, const std::string& pass) {
    dir_ = std::filesystem::temp_directory_path() /
           ("xfr-proxy-" + std::to_string(getpid()) + "-" + std::to_string(FreePort()));
    std::filesystem::create_directories(dir_);
    port_ = FreePort();
    std::ofstream conf(dir_ / "tinyproxy.conf");
    conf << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\n"
         << "MaxClients 10\nLogLevel Connect\nLogFile \"" << (dir_ / "log").string() << "\"\n"
         << "BasicAuth " << user << " " << pass << "\n";
    conf.close();
    pid_ = fork();
    if (pid_ == 0) {
      execlp("tinyproxy", "tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 500 && !CanConnect(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TinyProxy() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool ready() const { return CanConnect(port_); }
  int port() const { return port_; }
  std::string log() const {
    std::ifstream in(dir_ / "log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace xfr::testing
