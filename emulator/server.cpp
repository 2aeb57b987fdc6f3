#include "server.h"

#include <httplib.h>

#include <cctype>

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

Server::Server(ServerOptions options) : options_(std::move(options)) {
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

  if (!options_.tls_cert.empty() || !options_.tls_key.empty()) {
    if (options_.tls_cert.empty() || options_.tls_key.empty())
      throw xfr::Error("HTTPS needs both --tls-cert and --tls-key");
    auto ssl = std::make_unique<httplib::SSLServer>(options_.tls_cert.c_str(),
                                                    options_.tls_key.c_str());
    if (!ssl->is_valid()) throw xfr::Error("the TLS certificate or key cannot be loaded");
    http_ = std::move(ssl);
  } else {
    http_ = std::make_unique<httplib::Server>();
  }
  const int threads = options_.threads;
  http_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  http_->set_payload_max_length(options_.max_body);
  http_->set_read_timeout(30, 0);
  http_->set_write_timeout(30, 0);
  // Idle kept-alive connections hold a worker until this runs out, and Stop()
  // waits for the workers.
  http_->set_keep_alive_timeout(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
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
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // stop() only reaches a server that is already listening.
  for (int i = 0; i < 5000 && !http_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!http_->is_running()) throw xfr::Error("the server did not start listening");
  return port_;
}

void Server::Stop() {
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
  if (runner_) runner_->Shutdown();
}

std::chrono::system_clock::time_point Server::Now() const {
  return std::chrono::system_clock::now() + std::chrono::seconds(clock_offset_s_.load());
}

bool Server::ApplyFault(const Fault& f, httplib::Response& res) {
  if (f.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(f.delay_ms));
  if (f.status == 0) return false;
  res.status = f.status;
  std::string content_type = "text/plain";
  for (const auto& [name, value] : f.headers) {
    if (ToLowerAscii(name) == "content-type") content_type = value;
    else res.set_header(name, value);
  }
  if (f.status >= 400) res.set_header(kRawAnswer, "1");
  if (f.truncate_body) {
    // The length of the whole body is declared, half of it is sent, and the
    // provider's refusal makes httplib drop the connection.
    std::string body = f.body;
    res.set_content_provider(
        body.size(), content_type,
        [body](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset == 0) sink.write(body.data(), body.size() / 2);
          return false;
        });
  } else {
    res.set_content(f.body, content_type);
  }
  return true;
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
      faults_.Add(ParseFault(req.body));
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
    } else if (path == "/__emulator/reset" && req.method == "POST") {
      for (const auto& [name, v] : store_->All(kJobKind)) runner_->StopAndWait(name);
      store_->Clear();
      faults_.Clear();
      clock_offset_s_ = 0;
      answer.Add("status", Value("reset"));
    } else if (path == "/__emulator/health" && req.method == "GET") {
      answer.Add("status", Value("ok"));
    } else {
      WriteJsonAnswer(res, 404, codec::ParseJson(R"({"error":"no such control call"})"));
      return;
    }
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
  if (auto fault = faults_.Take(*path); fault && ApplyFault(*fault, res)) return;

  try {
    Call call{req.method, *path, DecodeQuery(raw_query), req.body};
    Service::Route route = service_->Find(call);

    SignedRequest signed_request;
    signed_request.method = call.method;
    signed_request.path = call.path;
    for (const auto& [k, v] : call.query) signed_request.query[k] = v;
    for (const auto& [name, value] : req.headers) {
      signed_request.headers.emplace(ToLowerAscii(name), value);  // the first of repeated headers
    }
    signed_request.body = req.body;
    VerifyRequest(signed_request, options_.auth, Now());

    Answer answer = service_->Invoke(route, call);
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
}

}  // namespace xfr::emulator
