#include "server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <limits>

#include <sys/socket.h>

#include "api_error.h"
#include "codec/json.h"
#include "codec/xml_writer.h"
#include "core/error.h"
#include "core/strings.h"
#include "util.h"
#include "values.h"

namespace fs = std::filesystem;

namespace xfr::emulator {

using codec::Value;

namespace {

// Marks an answer whose empty error body a fault asked for, so that the error
// handler does not fill in a document.
constexpr const char* kRawAnswer = "X-Emulator-Raw";

// What a generated body repeats when the fault gives no body of its own.
constexpr std::string_view kFiller = "<Padding>xfr-emulator generated body</Padding>\n";
constexpr size_t kChunk = 64 * 1024;

using SteadyClock = std::chrono::steady_clock;

std::string ErrorCodeOf(int status) {
  switch (status) {
    case 400: return "InvalidArgument";
    case 403: return "AccessDenied";
    case 404: return "NoSuchOperation";
    case 405: return "MethodNotAllowed";
    case 413: return "EntityTooLarge";
    case 414: return "RequestURITooLong";
    default: return status >= 500 ? "InternalError" : "InvalidRequest";
  }
}

std::string HeaderValue(const httplib::Request& req, const char* name) {
  return req.has_header(name) ? req.get_header_value(name) : std::string();
}

void WriteError(httplib::Response& res, int status, const std::string& code,
                const std::string& message, const std::string& request_id,
                const std::string& host) {
  Value fields = Value::MakeObject();
  fields.Add("Code", Value(code));
  fields.Add("Message", Value(message));
  fields.Add("RequestId", Value(request_id));
  fields.Add("HostId", Value(host));
  fields.Add("EC", Value("0" + std::to_string(status) + "-00000001"));
  Value doc = Value::MakeObject();
  doc.Add("Error", fields);
  res.status = status;
  res.set_header("x-qbk-request-id", request_id);
  res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + codec::MapToXml(doc),
                  "application/xml");
}

void WriteJsonAnswer(httplib::Response& res, int status, const Value& v) {
  res.status = status;
  res.set_content(codec::WriteJson(v) + "\n", "application/json");
}

// The form-encoded query as the dictionary that was signed. Throws ApiError
// for broken encoding and repeated keys.
std::map<std::string, std::string> DecodeQuery(std::string_view raw) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start <= raw.size() && !raw.empty()) {
    size_t amp = raw.find('&', start);
    std::string_view piece = raw.substr(start, amp == std::string_view::npos ? raw.npos : amp - start);
    if (!piece.empty()) {
      size_t eq = piece.find('=');
      auto key = PercentDecode(piece.substr(0, eq), true);
      auto value = PercentDecode(eq == piece.npos ? std::string_view() : piece.substr(eq + 1), true);
      if (!key || !value) throw InvalidArgument("The query is not properly encoded");
      if (!out.emplace(*key, *value).second)
        throw InvalidArgument("The query key " + *key + " is given twice");
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace

Server::Server(ServerOptions options)
    : options_(std::move(options)), clock_offset_s_(options_.clock_offset_seconds) {
  std::error_code ec;
  if (options_.data_root.empty()) throw xfr::Error("a data root is required");
  fs::create_directories(options_.data_root, ec);
  if (!fs::is_directory(options_.data_root, ec))
    throw xfr::Error("the data root " + options_.data_root.string() + " is not a directory");
  options_.data_root = fs::canonical(options_.data_root);
  store_ = std::make_unique<Store>(options_.state_file);
  runner_ = std::make_unique<JobRunner>(
      *store_, RunnerOptions{options_.data_root, options_.step, options_.auth.region});
  runner_->RecoverInterrupted();
  service_ = std::make_unique<Service>(
      *store_, *runner_,
      ServiceOptions{options_.data_root, options_.auth.userid, options_.auth.region});
  if (options_.seed_jobs > 0) {
    try {
      service_->SeedJobs(options_.seed_jobs);
    } catch (const ApiError& e) {
      throw xfr::Error("cannot seed jobs: " + e.Message());
    }
  }

  if (!options_.tls_cert.empty() || !options_.tls_key.empty()) {
    if (options_.tls_cert.empty() || options_.tls_key.empty())
      throw xfr::Error("HTTPS needs both --tls-cert and --tls-key");
    auto ssl = std::make_unique<httplib::SSLServer>(options_.tls_cert.c_str(),
                                                    options_.tls_key.c_str());
    if (!ssl->is_valid()) throw xfr::Error("the TLS certificate or key cannot be loaded");
    SSL_CTX* ctx = ssl->ssl_context();
    SSL_CTX_set_app_data(ctx, &stats_);
    SSL_CTX_set_info_callback(ctx, [](const SSL* conn, int where, int) {
      if (where & SSL_CB_HANDSHAKE_DONE)
        static_cast<Stats*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(conn)))->Handshake();
    });
    http_ = std::move(ssl);
  } else {
    http_ = std::make_unique<httplib::Server>();
  }
  const int threads = options_.threads;
  http_->new_task_queue = [this, threads] {
    return connections_.MakeTaskQueue(threads, [this](uint64_t) { stats_.Connection(); });
  };
  http_->set_payload_max_length(options_.max_body);
  http_->set_read_timeout(30, 0);
  http_->set_write_timeout(30, 0);
  // A connection serves requests for as long as its client keeps it: a client
  // that pages through a long listing must not pay a new connection (and TLS
  // handshake) every few requests. An idle connection holds a pool thread
  // until its keep-alive time runs out; Stop() ends idle ones at once.
  http_->set_keep_alive_max_count(std::numeric_limits<size_t>::max());
  http_->set_keep_alive_timeout(options_.keep_alive_seconds);
  // Headers and body leave in separate writes; with Nagle's algorithm the
  // second waits for the client's delayed acknowledgement (~40 ms). Accepted
  // sockets inherit the option from the listening one.
  http_->set_tcp_nodelay(true);
  // The listening socket, kept so that Start can give its queue more room
  // than httplib's 5 (see there).
  http_->set_socket_options([this](socket_t sock) {
    httplib::default_socket_options(sock);
    listening_socket_ = static_cast<int>(sock);
  });
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    connections_.SetBusy(ConnectionTable::Current(), true);
    Handle(req, res);
  };
  // Every answer tells the service's time, those that httplib makes itself
  // included: a client can see how far its clock is off. A fault's answer
  // may bring a Date of its own.
  http_->set_post_routing_handler([this](const httplib::Request&, httplib::Response& res) {
    if (!res.has_header("Date")) res.set_header("Date", HttpDate(Now()));
  });
  // httplib logs an exchange once its answer is written.
  http_->set_logger([this](const httplib::Request&, const httplib::Response&) {
    connections_.SetBusy(ConnectionTable::Current(), false);
  });
  http_->Get(".*", handler);
  http_->Post(".*", handler);
  http_->Put(".*", handler);
  http_->Delete(".*", handler);
  http_->Patch(".*", handler);
  http_->Options(".*", handler);
  // Answers that httplib itself makes (oversized bodies, malformed requests)
  // become Error documents as well.
  http_->set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request& req, httplib::Response& res) -> httplib::Server::HandlerResponse {
    if (res.has_header(kRawAnswer)) {
      res.headers.erase(kRawAnswer);
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    std::string id = RandomId(24);
    WriteError(res, res.status, ErrorCodeOf(res.status),
               "The request cannot be served (" + std::to_string(res.status) + ")", id,
               HeaderValue(req, "Host"));
    return httplib::Server::HandlerResponse::Handled;
  }));
  http_->set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr) {
        WriteError(res, 500, "InternalError", "The service failed to handle the request",
                   RandomId(24), HeaderValue(req, "Host"));
      });
}

Server::~Server() { Stop(); }

int Server::Start() {
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = http_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0)
    throw xfr::Error("cannot listen on 127.0.0.1:" + std::to_string(options_.port));
  // Connections opened at the same instant (a parallel batch's eight) would
  // overflow a queue of 5: the kernel drops one, which comes again a second
  // later. Listening again only changes the queue's length.
  if (listening_socket_ >= 0) ::listen(listening_socket_, kListenQueue);
  connections_.SetPort(port_);
  // A client that goes away while its answer is written must not end the
  // process (OpenSSL writes without MSG_NOSIGNAL).
  std::signal(SIGPIPE, SIG_IGN);
  thread_ = std::thread([this] {
    http_->listen_after_bind();
    listening_done_ = true;
  });
  // stop() only reaches a server that is already listening.
  for (int i = 0; i < 5000 && !http_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!http_->is_running()) throw xfr::Error("the server did not start listening");
  return port_;
}

void Server::Stop() {
  stopping_ = true;
  if (http_) http_->stop();
  // The serving thread ends once every connection is done; a connection that
  // waits for its next request would otherwise keep it for the keep-alive time.
  while (thread_.joinable() && !listening_done_) {
    connections_.EndIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (thread_.joinable()) thread_.join();
  if (runner_) runner_->Shutdown();
}

bool Server::Wait(int ms) const {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
  while (!stopping_) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return true;
    std::this_thread::sleep_for(std::min<SteadyClock::duration>(left, std::chrono::milliseconds(10)));
  }
  return false;
}

std::chrono::system_clock::time_point Server::Now() const {
  return std::chrono::system_clock::now() + std::chrono::seconds(clock_offset_s_.load());
}

void Server::FaultAnswer(const Fault& f, httplib::Response& res) {
  res.status = f.status;
  std::string content_type = "text/plain";
  for (const auto& [name, value] : f.headers) {
    if (ToLowerAscii(name) == "content-type") content_type = value;
    else res.set_header(name, value);
  }
  if (f.status >= 400) res.set_header(kRawAnswer, "1");
  res.set_content(f.body, content_type);
}

void Server::Deliver(const Fault& f, httplib::Response& res) {
  if (f.body_bytes == 0 && f.stall_ms == 0 && f.cut == BodyCut::None) return;
  // The body goes out through a provider: the headers are written first, then
  // the provider is asked for the body piece by piece.
  struct Outgoing {
    std::string pattern;  // the body, or what a generated body repeats
    size_t length = 0;    // the declared length
    size_t limit = 0;     // where the body stops (less than length when cut)
    std::string block;    // the pattern repeated to a chunk and more
  };
  auto out = std::make_shared<Outgoing>();
  if (f.body_bytes > 0) {
    out->pattern = f.body.empty() ? std::string(kFiller) : f.body;
    out->length = static_cast<size_t>(f.body_bytes);
  } else {
    out->pattern = std::move(res.body);
    out->length = out->pattern.size();
  }
  if (out->length == 0) return;  // no body to stall before or to cut
  out->limit = f.cut == BodyCut::None ? out->length : out->length / 2;
  while (out->block.size() < kChunk + out->pattern.size()) out->block += out->pattern;
  std::string content_type = res.get_header_value("Content-Type");
  if (content_type.empty()) content_type = "text/plain";
  res.headers.erase("Content-Type");
  res.body.clear();
  // An error answer without a body in `res` would get an Error document.
  if (res.status >= 400) res.set_header(kRawAnswer, "1");
  const uint64_t connection = ConnectionTable::Current();
  res.set_content_provider(
      out->length, content_type,
      [this, out, connection, stall = f.stall_ms, cut = f.cut](size_t offset, size_t,
                                                               httplib::DataSink& sink) {
        if (offset == 0 && stall > 0 && !Wait(stall)) return false;
        if (offset >= out->limit) {
          if (cut == BodyCut::Reset) connections_.Reset(connection);
          return false;  // httplib drops the connection
        }
        const size_t n = std::min(kChunk, out->limit - offset);
        return sink.write(out->block.data() + offset % out->pattern.size(), n);
      });
}

void Server::Control(const httplib::Request& req, httplib::Response& res, const std::string& path) {
  const std::string& remote = req.remote_addr;
  if (remote != "127.0.0.1" && remote != "::1" && remote != "::ffff:127.0.0.1") {
    WriteJsonAnswer(res, 403, codec::ParseJson(R"({"error":"loopback only"})"));
    return;
  }
  Value answer = Value::MakeObject();
  try {
    if (path == "/__emulator/faults" && req.method == "POST") {
      faults_.Add(ParseFault(req.body, Service::IsOperationName));
      answer.Add("pending", Value(static_cast<unsigned long>(faults_.Pending())));
    } else if (path == "/__emulator/faults" && req.method == "DELETE") {
      faults_.Clear();
      answer.Add("pending", Value(0));
    } else if (path == "/__emulator/clock" && (req.method == "PUT" || req.method == "POST")) {
      Value v = codec::ParseJson(req.body);
      auto offset = IntAt(v, {"offsetSeconds"});
      if (!offset) throw xfr::Error("offsetSeconds must be a number");
      clock_offset_s_ = *offset;
      answer.Add("offsetSeconds", Value(static_cast<long long>(*offset)));
    } else if (path == "/__emulator/clock" && req.method == "GET") {
      answer.Add("offsetSeconds", Value(static_cast<long long>(clock_offset_s_.load())));
      answer.Add("now", Value(FormatTime(Now())));
    } else if (path == "/__emulator/seed" && req.method == "POST") {
      Value v = req.body.empty() ? Value::MakeObject() : codec::ParseJson(req.body);
      if (!v.IsObject()) throw xfr::Error("the seed must be a JSON object");
      auto jobs = IntAt(v, {"jobs"});
      if (!jobs) throw xfr::Error("jobs must be a number");
      std::string prefix = "seed-job-";
      if (const Value* p = v.Find("namePrefix")) {
        if (!p->IsString()) throw xfr::Error("namePrefix must be a string");
        prefix = p->AsString();
      }
      const auto started = SteadyClock::now();
      Service::Seeded seeded = service_->SeedJobs(*jobs, prefix);
      const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
      answer.Add("added", Value(static_cast<long long>(seeded.added)));
      answer.Add("jobs", Value(static_cast<unsigned long long>(store_->Size(kJobKind))));
      answer.Add("srcAddress", Value(seeded.src_address));
      answer.Add("destAddress", Value(seeded.dest_address));
      answer.Add("millis", Value(static_cast<long long>(took.count())));
    } else if (path == "/__emulator/stats" && req.method == "GET") {
      answer = stats_.ToJson();
    } else if (path == "/__emulator/stats" && req.method == "DELETE") {
      stats_.Reset();
      answer.Add("status", Value("reset"));
    } else if (path == "/__emulator/reset" && req.method == "POST") {
      runner_->StopAll();
      store_->Clear();
      faults_.Clear();
      clock_offset_s_ = options_.clock_offset_seconds;
      stats_.Reset();
      answer.Add("status", Value("reset"));
    } else if (path == "/__emulator/health" && req.method == "GET") {
      answer.Add("status", Value("ok"));
    } else {
      WriteJsonAnswer(res, 404, codec::ParseJson(R"({"error":"no such control call"})"));
      return;
    }
  } catch (const ApiError& e) {
    Value err = Value::MakeObject();
    err.Add("error", Value(e.Message()));
    WriteJsonAnswer(res, 400, err);
    return;
  } catch (const std::exception& e) {
    Value err = Value::MakeObject();
    err.Add("error", Value(std::string(e.what())));
    WriteJsonAnswer(res, 400, err);
    return;
  }
  WriteJsonAnswer(res, 200, answer);
}

void Server::Handle(const httplib::Request& req, httplib::Response& res) {
  const std::string request_id = RandomId(24);
  const std::string host = HeaderValue(req, "Host");
  std::string_view target = req.target;
  size_t q = target.find('?');
  std::string_view raw_path = target.substr(0, q);
  std::string_view raw_query = q == target.npos ? std::string_view() : target.substr(q + 1);
  auto path = PercentDecode(raw_path, false);
  if (!path) {
    WriteError(res, 400, "InvalidArgument", "The path is not properly encoded", request_id, host);
    return;
  }
  if (path->starts_with("/__emulator/")) {
    Control(req, res, *path);
    return;
  }

  // The request is decoded and routed before faults are looked at, since a
  // fault may name the operation; a refusal is answered after that.
  Call call;
  std::optional<Service::Route> route;
  std::optional<ApiError> refused;
  try {
    call = Call{req.method, *path, DecodeQuery(raw_query), req.body};
    route = service_->Find(call);
  } catch (const ApiError& e) {
    refused = e;
  }
  RequestInfo info{req.method, *path,
                   route ? std::string(Service::OperationName(route->op)) : std::string()};
  std::optional<Fault> fault = faults_.Take(info);
  if (fault && fault->delay_ms > 0 && !Wait(fault->delay_ms)) return;
  if (fault && fault->status != 0) {
    FaultAnswer(*fault, res);
    stats_.Request(ConnectionTable::Current(), info.operation, {}, true);
    Deliver(*fault, res);
    return;
  }

  const auto started = SteadyClock::now();
  try {
    if (refused) throw *refused;
    SignedRequest signed_request;
    signed_request.method = call.method;
    signed_request.path = call.path;
    for (const auto& [k, v] : call.query) signed_request.query[k] = v;
    for (const auto& [name, value] : req.headers) {
      signed_request.headers.emplace(ToLowerAscii(name), value);  // the first of repeated headers
    }
    signed_request.body = req.body;
    const auto skew = std::chrono::seconds(fault ? fault->skew_seconds : 0);
    VerifyRequest(signed_request, options_.auth, Now() + skew);

    Answer answer = service_->Invoke(*route, call);
    res.status = answer.status;
    res.set_header("x-qbk-request-id", request_id);
    std::string content_type = "application/xml";
    for (const auto& [name, value] : answer.headers) {
      if (name == "content-type") content_type = value;
      else res.set_header(name, value);
    }
    if (!answer.body.empty()) res.set_content(answer.body, content_type);
  } catch (const ApiError& e) {
    WriteError(res, e.Status(), e.Code(), e.Message(), request_id, host);
  } catch (const std::exception&) {
    // Never echo internal texts: they could hold paths or stored values.
    WriteError(res, 500, "InternalError", "The service failed to handle the request", request_id,
               host);
  }
  stats_.Request(ConnectionTable::Current(), info.operation,
                 std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - started),
                 fault.has_value());
  if (fault) Deliver(*fault, res);
}

}  // namespace xfr::emulator
