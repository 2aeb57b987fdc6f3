/*
 * Answers the import service's requests about addresses, agents, tunnels, jobs, run history and
 * reports, with the records held in a shared store. A request passes through Find, which turns
 * method, path and query into a route, and then Invoke, which calls the handler for it. A handler
 * decodes the XML body, checks its fields, reads or writes the store and builds an XML or empty
 * answer; refusals leave as thrown ApiErrors. Handlers that read a record and then write it back
 * hold the store's lock across both steps. Starting, pausing and stopping runs is left to the job
 * runner, which is called without that lock.
 */
#include "service.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "api_error.h"
#include "data_root.h"
#include "report.h"
#include "service/records.h"
#include "util.h"
#include "values.h"
#include "xml_body.h"

namespace fs = std::filesystem;

namespace xfr::emulator {

using codec::Value;
using namespace xfr::service;

namespace {

constexpr std::string_view kAgentKind = "agent";
constexpr std::string_view kTunnelKind = "tunnel";
constexpr int64_t kDefaultPage = 100;
constexpr int64_t kMaxPage = 1000;

// Builds the 404 for a record that is not there. Any word other than address, agent or tunnel
// falls through to the job's code and message, so a new kind of resource needs its own branch
// here.
ApiError Missing(std::string_view what, const std::string& name) {
  if (what == "address")
    return ApiError(404, "NoSuchImportAddress", "The import address " + name + " does not exist");
  if (what == "agent")
    return ApiError(404, "NoSuchImportAgent", "The import agent " + name + " does not exist");
  if (what == "tunnel")
    return ApiError(404, "NoSuchImportTunnel", "The import tunnel " + name + " does not exist");
  return ApiError(404, "NoSuchImportJob", "The import job " + name + " does not exist");
}

// Reads one record and converts the stored value to its type. A key that is not there gives
// nullopt, which most callers turn into Missing; GetReport uses it to go on and find out what is
// absent. The result is a copy, so a change to it reaches the store only through a Put.
template <codec::Record R>
std::optional<R> Load(const Store& store, std::string_view kind, const std::string& key) {
  auto v = store.Get(kind, key);
  if (!v) return std::nullopt;
  R r{};
  codec::Convert(*v, r);
  return r;
}

// Names travel in paths and become store keys: no separators, no control
// characters, and a bounded length.
void CheckName(std::string_view field, const std::optional<std::string>& name) {
  std::string f(field);
  if (!name || name->empty()) throw InvalidArgument(f + " is required");
  if (name->size() > 255) throw InvalidArgument(f + " is longer than 255 bytes");
  // The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 text, compare as large
  // numbers. With a signed char they would be negative, fall under 0x20 and be refused as control
  // characters.
  for (unsigned char c : *name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
      throw InvalidArgument(f + " must not hold '/', '\\' or control characters");
  }
  // These two pass the character check above, yet as a path segment they mean the current and the
  // parent directory.
  if (*name == "." || *name == "..") throw InvalidArgument(f + " must not be . or ..");
}

// An absent value passes, and so does zero; only a value that is present and below zero is
// refused.
void CheckNotNegative(std::string_view field, const std::optional<int64_t>& v) {
  if (v && *v < 0) throw InvalidArgument(std::string(field) + " must not be negative");
}

// Keeps a key that is absent (nullopt) apart from one that is present with no value (empty text).
// Number, RunId and Flag rely on this: absent takes the default, while empty text is refused as
// malformed.
std::optional<std::string> QueryValue(const Call& c, const std::string& key) {
  auto it = c.query.find(key);
  if (it == c.query.end()) return std::nullopt;
  return it->second;
}

// Reads a query number that must lie in lo to hi, both included. The fallback is returned as it
// is, without a range check, so the caller must pass one that makes sense.
int64_t Number(const Call& c, const std::string& key, int64_t lo, int64_t hi, int64_t fallback) {
  auto text = QueryValue(c, key);
  if (!text) return fallback;
  int64_t n = 0;
  // from_chars skips no blanks and takes no plus sign, and it reports overflow through ec. It
  // stops at the first character it can't use, so "12x" gives 12 with end on the x; comparing end
  // with the end of the text is what refuses it.
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size() || n < lo || n > hi)
    throw InvalidArgument(key + " must be a number from " + std::to_string(lo) + " to " +
                          std::to_string(hi));
  return n;
}

// A run number from the query: text that is no integer is a malformed
// request, while any integer is a fair question whose answer may be that no
// such run exists.
std::optional<int64_t> RunId(const Call& c, const std::string& key) {
  // Differs from Number in having no range: "-5" or "0" parses and is looked up like any other
  // run, ending in NoSuchRun if there is none. Text such as "abc", or a number too large for 64
  // bits, is an InvalidArgument instead.
  auto text = QueryValue(c, key);
  if (!text) return std::nullopt;
  int64_t n = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  if (text->empty() || ec != std::errc() || end != text->data() + text->size())
    throw InvalidArgument(key + " must be a whole number");
  return n;
}

ApiError NoSuchRun(const std::string& job, int64_t runtime_id) {
  return ApiError(404, "NoSuchImportJobRun",
                  "The import job " + job + " has no run " + std::to_string(runtime_id));
}

// Accepts exactly "true" and "false" in lower case. An absent key means false, but a bare key with
// empty text is an error, not true.
bool Flag(const Call& c, const std::string& key) {
  auto text = QueryValue(c, key);
  if (!text) return false;
  if (*text == "true") return true;
  if (*text == "false") return false;
  throw InvalidArgument(key + " must be true or false");
}

Answer Empty() { return Answer{}; }

// Wraps a record in the named root element. The root is chosen by the caller because it does not
// follow from the record type: ListAddressResp, for example, goes out as ImportAddressList.
template <codec::Record R>
Answer Xml(std::string_view root, const R& record) {
  Answer a;
  a.headers.emplace_back("content-type", "application/xml");
  a.body = AnswerXml(root, record);
  return a;
}

// The filter for lists that show every entry of their kind; ListJob passes one of its own.
bool KeepAll(const Value&) { return true; }

// One page of a kind listed by name: entries after `marker`, at most `count`,
// of those that `keep` accepts. The walk starts at the marker and stops one
// entry past the page, so a page costs the same however many entries exist.
template <codec::Record R, class Keep>
std::pair<std::vector<R>, std::string> Page(const Store& store, std::string_view kind,
                                            const Call& c, Keep keep, bool& truncated) {
  // Parsed before the scan, so a bad count is refused before any entry is read. The upper bound
  // also limits the reserve below to 1000 records.
  const auto count = static_cast<size_t>(Number(c, "count", 1, kMaxPage, kDefaultPage));
  std::string marker = QueryValue(c, "marker").value_or("");
  std::vector<R> items;
  items.reserve(count);
  std::string next;
  truncated = false;
  // The page is known to be truncated only when one more accepted entry turns up after it is full.
  // With a, b and c stored and count 2, a and b are taken, c sets truncated and ends the walk, and
  // next stays at b. Entries that keep refuses neither fill the page nor mark it truncated, so the
  // walk goes on past them.
  store.Scan(kind, marker, [&](const std::string& key, const Value& v) {
    if (!keep(v)) return true;
    if (items.size() == count) {
      truncated = true;
      return false;
    }
    R r{};
    codec::Convert(v, r);
    // Remembers the last entry taken, not the one that ended the walk. The next request's scan
    // begins after the marker, so returning the key of the extra entry would skip it.
    next = key;
    items.push_back(std::move(r));
    return true;
  });
  // A last page must not offer a marker, or a client that follows markers would ask again for
  // nothing.
  if (!truncated) next.clear();
  return {std::move(items), next};
}

// Access secrets are kept for the service's own use and never sent back.
GetAddressResp Redacted(GetAddressResp a) {
  // Works on its own copy of the record, so clearing the secrets here leaves the stored ones in
  // place. Every answer that carries an address record has to pass through this, as GetAddress and
  // ListAddress do; a new handler that returns one must do the same.
  if (a.AddressDetail) {
    a.AddressDetail->AccessSecret.reset();
    a.AddressDetail->InvAccessSecret.reset();
  }
  return a;
}

// The one table behind both OperationName and IsOperationName. A new Op needs a row here as well
// as a case in Invoke and a path in Find; without the row its name comes back empty and is not
// recognized.
constexpr std::pair<Service::Op, std::string_view> kOperationNames[] = {
    {Service::Op::CreateAddress, "CreateAddress"}, {Service::Op::GetAddress, "GetAddress"},
    {Service::Op::UpdateAddress, "UpdateAddress"}, {Service::Op::DeleteAddress, "DeleteAddress"},
    {Service::Op::VerifyAddress, "VerifyAddress"}, {Service::Op::ListAddress, "ListAddress"},
    {Service::Op::CreateAgent, "CreateAgent"},     {Service::Op::GetAgent, "GetAgent"},
    {Service::Op::GetAgentStatus, "GetAgentStatus"}, {Service::Op::DeleteAgent, "DeleteAgent"},
    {Service::Op::ListAgent, "ListAgent"},         {Service::Op::CreateTunnel, "CreateTunnel"},
    {Service::Op::GetTunnel, "GetTunnel"},         {Service::Op::UpdateTunnel, "UpdateTunnel"},
    {Service::Op::DeleteTunnel, "DeleteTunnel"},   {Service::Op::ListTunnel, "ListTunnel"},
    {Service::Op::CreateJob, "CreateJob"},         {Service::Op::GetJob, "GetJob"},
    {Service::Op::UpdateJob, "UpdateJob"},         {Service::Op::DeleteJob, "DeleteJob"},
    {Service::Op::ListJob, "ListJob"},             {Service::Op::GetJobResult, "GetJobResult"},
    {Service::Op::ListJobHistory, "ListJobHistory"}, {Service::Op::CreateReport, "CreateReport"},
    {Service::Op::GetReport, "GetReport"},
};

}  // namespace

// The view points at a string literal in the table, so it stays valid for the life of the program.
// An operation without a row gives an empty name.
std::string_view Service::OperationName(Op op) {
  for (const auto& [o, name] : kOperationNames)
    if (o == op) return name;
  return "";
}

// The comparison is exact, including case: "GetJob" is known, "getjob" is not.
bool Service::IsOperationName(std::string_view name) {
  for (const auto& [o, n] : kOperationNames)
    if (n == name) return true;
  return false;
}

Service::Service(Store& store, JobRunner& runner, ServiceOptions options)
    : store_(store), runner_(runner), options_(std::move(options)) {
  // Jobs are stored by name, but CreateJob, GetJob and GetReport also find them by version through
  // KeyBy. The index they name there is this one, so it has to be set up before the first of those
  // calls.
  store_.AddIndex(kJobKind, "Version");
}

// Chooses the operation from path and method, then checks the query keys against those the
// operation knows. An unknown path gives 404, a known path with the wrong method 405, and an
// unknown query key InvalidArgument, in that order. Nothing is read from the store, so a route
// says nothing about whether the resource exists.
Service::Route Service::Find(const Call& call) const {
  const std::string& p = call.path;
  const std::string& m = call.method;
  // Tests for presence only. "?verify" and "?verify=false" both choose VerifyAddress.
  auto has = [&](const char* key) { return call.query.count(key) > 0; };
  // Resource paths "/<word>" and "/<word>/<name>".
  auto under = [&](std::string_view word, std::string& name) {
    // The closing slash keeps words apart that begin alike: "/jobhistory/x" does not start with
    // "/job/". Whatever follows the prefix is the name, even when it is empty, as in "/job/";
    // since CheckName refuses empty names on creation, such a request ends as a missing job.
    std::string prefix = "/" + std::string(word) + "/";
    if (!p.starts_with(prefix)) return false;
    name = p.substr(prefix.size());
    return true;
  };
  auto wrong_method = [&]() {
    return ApiError(405, "MethodNotAllowed", "The method " + m + " is not allowed on " + p);
  };
  // The operation set here is only a starting value: each branch below either replaces it or
  // throws, and a path that matches no branch is refused before the route is used.
  Route r{Op::GetAddress, ""};
  std::string name;
  bool found = true;
  if (p == "/address") {
    if (m != "POST") throw wrong_method();
    r.op = Op::CreateAddress;
  } else if (under("address", name)) {
    if (m == "GET") r.op = has("verify") ? Op::VerifyAddress : Op::GetAddress;
    else if (m == "PUT") r.op = Op::UpdateAddress;
    else if (m == "DELETE") r.op = Op::DeleteAddress;
    else throw wrong_method();
  } else if (p == "/addresslist") {
    if (m != "GET") throw wrong_method();
    r.op = Op::ListAddress;
  } else if (p == "/agent") {
    if (m != "POST") throw wrong_method();
    r.op = Op::CreateAgent;
  } else if (under("agent", name)) {
    if (m == "GET") r.op = has("status") ? Op::GetAgentStatus : Op::GetAgent;
    else if (m == "DELETE") r.op = Op::DeleteAgent;
    else throw wrong_method();
  } else if (p == "/agentlist") {
    if (m != "GET") throw wrong_method();
    r.op = Op::ListAgent;
  } else if (p == "/tunnel") {
    if (m != "POST") throw wrong_method();
    r.op = Op::CreateTunnel;
  } else if (under("tunnel", name)) {
    if (m == "GET") r.op = Op::GetTunnel;
    else if (m == "PUT") r.op = Op::UpdateTunnel;
    else if (m == "DELETE") r.op = Op::DeleteTunnel;
    else throw wrong_method();
  } else if (p == "/tunnellist") {
    if (m != "GET") throw wrong_method();
    r.op = Op::ListTunnel;
  } else if (p == "/job") {
    if (m != "POST") throw wrong_method();
    r.op = Op::CreateJob;
  } else if (under("job", name)) {
    if (m == "GET") r.op = has("jobResult") ? Op::GetJobResult : Op::GetJob;
    else if (m == "PUT") r.op = Op::UpdateJob;
    else if (m == "DELETE") r.op = Op::DeleteJob;
    else throw wrong_method();
  } else if (p == "/joblist") {
    if (m != "GET") throw wrong_method();
    r.op = Op::ListJob;
  } else if (under("jobhistory", name)) {
    if (m != "GET") throw wrong_method();
    r.op = Op::ListJobHistory;
  } else if (p == "/report") {
    if (m == "POST") r.op = Op::CreateReport;
    else if (m == "GET") r.op = Op::GetReport;
    else throw wrong_method();
  } else {
    found = false;
  }
  if (!found) throw ApiError(404, "NoSuchOperation", "No operation answers " + m + " " + p);
  r.name = name;

  // Each operation lists the query keys it takes, and one that isn't listed takes none. So "GET
  // /job/x?runtimeId=3" is refused, because without jobResult it is a GetJob, which knows only
  // byVersion. A handler that starts reading a new key needs it added here first.
  std::set<std::string> allowed;
  switch (r.op) {
    case Op::VerifyAddress: allowed = {"verify"}; break;
    case Op::GetAgentStatus: allowed = {"status"}; break;
    case Op::ListAddress:
    case Op::ListAgent:
    case Op::ListTunnel: allowed = {"count", "marker"}; break;
    case Op::GetJob: allowed = {"byVersion"}; break;
    case Op::DeleteJob: allowed = {"forceDelete"}; break;
    case Op::ListJob: allowed = {"all", "count", "marker", "parentName"}; break;
    case Op::GetJobResult: allowed = {"jobResult", "runtimeId"}; break;
    case Op::ListJobHistory: allowed = {"count", "marker", "runtimeId"}; break;
    case Op::GetReport: allowed = {"runtimeId", "version"}; break;
    default: break;
  }
  for (const auto& [key, value] : call.query) {
    if (!allowed.count(key)) throw InvalidArgument("The query key " + key + " is not known here");
  }
  return r;
}

// Expects a route made by Find for the same call: handlers take the resource name from the route
// and read the body and query from the call. What a handler throws passes through unchanged.
Answer Service::Invoke(const Route& r, const Call& c) {
  switch (r.op) {
    case Op::CreateAddress: return CreateAddress(c);
    case Op::GetAddress: return GetAddress(r.name);
    case Op::UpdateAddress: return UpdateAddress(r.name, c);
    case Op::DeleteAddress: return DeleteAddress(r.name);
    case Op::VerifyAddress: return VerifyAddress(r.name);
    case Op::ListAddress: return ListAddress(c);
    case Op::CreateAgent: return CreateAgent(c);
    case Op::GetAgent: return GetAgent(r.name);
    case Op::GetAgentStatus: return GetAgentStatus(r.name);
    case Op::DeleteAgent: return DeleteAgent(r.name);
    case Op::ListAgent: return ListAgent(c);
    case Op::CreateTunnel: return CreateTunnel(c);
    case Op::GetTunnel: return GetTunnel(r.name);
    case Op::UpdateTunnel: return UpdateTunnel(r.name, c);
    case Op::DeleteTunnel: return DeleteTunnel(r.name);
    case Op::ListTunnel: return ListTunnel(c);
    case Op::CreateJob: return CreateJob(c);
    case Op::GetJob: return GetJob(r.name, c);
    case Op::UpdateJob: return UpdateJob(r.name, c);
    case Op::DeleteJob: return DeleteJob(r.name, c);
    case Op::ListJob: return ListJob(c);
    case Op::GetJobResult: return GetJobResult(r.name, c);
    case Op::ListJobHistory: return ListJobHistory(r.name, c);
    case Op::CreateReport: return CreateReport(c);
    case Op::GetReport: return GetReport(c);
  }
  // Reached only by an Op value that has no case above. Leaving out a default label lets compilers
  // warn when a new enumerator is not handled.
  throw ApiError(500, "InternalError", "unknown operation");
}

// ---- addresses ------------------------------------------------------------------

Answer Service::CreateAddress(const Call& c) {
  auto req = ReadRequest<CreateAddressRequest>(c.body, "ImportAddress");
  if (!req.ImportAddress) throw InvalidArgument("ImportAddress is required");
  const CreateAddressInfo& info = *req.ImportAddress;
  CheckName("Name", info.Name);
  if (!info.AddressDetail) throw InvalidArgument("AddressDetail is required");
  const AddressDetail& d = *info.AddressDetail;
  std::string type = d.AddressType.value_or("");
  if (type.empty()) throw InvalidArgument("AddressType is required");
  // The resolved path is thrown away; the call is made for its exception, which refuses a Prefix
  // that can't be resolved under the data root. Whether the directory exists is not asked until
  // VerifyAddress, so an address may be created before its directory.
  if (type == "local") {
    (void)ResolveUnderRoot(options_.data_root, d.Prefix.value_or(""), "Prefix");
  } else if (type == "inv") {
    if (d.InvPath.value_or("").empty()) throw InvalidArgument("InvPath is required for inv");
    (void)ResolveUnderRoot(options_.data_root, d.Prefix.value_or(""), "Prefix");
  }
  // The record starts as "unverified" and keeps that status until VerifyAddress replaces it. Owner
  // and Version come from the service, not from the request.
  GetAddressResp a;
  a.AddressDetail = d;
  a.CreateTime = a.ModifyTime = NowText();
  a.Name = info.Name;
  a.Owner = options_.owner;
  a.Status = "unverified";
  a.Tags = info.Tags;
  a.Version = RandomId(24);
  // The insert itself decides whether the name is free, so no lookup is needed before it, and a
  // second create with the same name leaves the first record as it was.
  if (!store_.Insert(kAddressKind, *info.Name, codec::ToValue(a)))
    throw ApiError(409, "ImportAddressAlreadyExist",
                   "The import address " + *info.Name + " already exists");
  return Empty();
}

Answer Service::GetAddress(const std::string& name) {
  auto a = Load<GetAddressResp>(store_, kAddressKind, name);
  if (!a) throw Missing("address", name);
  return Xml("ImportAddress", Redacted(*a));
}

Answer Service::UpdateAddress(const std::string& name, const Call& c) {
  auto req = ReadRequest<UpdateAddressRequest>(c.body, "ImportAddress");
  if (!req.ImportAddress) throw InvalidArgument("ImportAddress is required");
  // Taken before the load and held past the Put: the whole record is written back, so a change
  // made by another request in between would otherwise be lost.
  auto lock = store_.Lock();
  auto a = Load<GetAddressResp>(store_, kAddressKind, name);
  if (!a) throw Missing("address", name);
  // The agent list is the only part of an address this operation changes, and a request without
  // one still moves ModifyTime. Type, prefix and secrets stay as they were created, and so does
  // the last verification result.
  if (req.ImportAddress->AgentList) {
    if (!a->AddressDetail) a->AddressDetail.emplace();
    a->AddressDetail->AgentList = req.ImportAddress->AgentList;
  }
  a->ModifyTime = NowText();
  store_.Put(kAddressKind, name, codec::ToValue(*a));
  return Empty();
}

Answer Service::DeleteAddress(const std::string& name) {
  if (!store_.Erase(kAddressKind, name)) throw Missing("address", name);
  return Empty();
}

Answer Service::VerifyAddress(const std::string& name) {
  // Although it is a GET, this writes: the outcome is stored in the address as well as sent back.
  // A failed check is not an error answer either. The client gets a normal response whose Status
  // is "unavailable" with the code and message, and only an unknown address gives 404.
  auto lock = store_.Lock();
  auto a = Load<GetAddressResp>(store_, kAddressKind, name);
  if (!a) throw Missing("address", name);
  AddressDetail d = a->AddressDetail.value_or(AddressDetail{});
  std::string type = d.AddressType.value_or("");
  std::string error_code, error_message;
  // Returns false with error_code and error_message filled in, both when the directory is missing
  // and when the prefix can't be resolved. The exception is caught here so that a bad prefix
  // becomes a verification result instead of ending the request. The error_code overload of
  // is_directory does not throw, so a directory that can't be examined counts as missing.
  auto directory_exists = [&](const std::string& prefix) {
    try {
      fs::path dir = ResolveUnderRoot(options_.data_root, prefix, "Prefix");
      std::error_code ec;
      if (fs::is_directory(dir, ec)) return true;
      error_code = "NoSuchDirectory";
      error_message = "The directory " + prefix + " does not exist under the data root";
    } catch (const ApiError& e) {
      error_code = e.Code();
      error_message = e.Message();
    }
    return false;
  };
  bool ok = true;
  if (type == "local") {
    ok = directory_exists(d.Prefix.value_or(""));
  } else if (type == "inv") {
    // InvPath is a key in the store's inventories, the same value GetJobResult hands out for a run
    // with failures. If the inventory's source is local, the directory in Prefix has to exist too;
    // for other sources finding the inventory is enough.
    auto inv = store_.Get(kInventoryKind, d.InvPath.value_or(""));
    if (!inv) {
      ok = false;
      error_code = "NoSuchInventory";
      error_message = "No inventory lies at " + d.InvPath.value_or("");
    } else if (TextAt(*inv, {"SourceType"}).value_or("") == "local") {
      ok = directory_exists(d.Prefix.value_or(""));
    }
  }
  VerifyAddressResp v;
  v.Status = ok ? "available" : "unavailable";
  v.VerifyTime = NowText();
  if (!ok) {
    v.ErrorCode = error_code;
    v.ErrorMessage = error_message;
  }
  a->Status = v.Status;
  a->VerifyTime = v.VerifyTime;
  // VerifyResult repeats the outcome inside the address record, with a status text of "200" or
  // "404". On success the code and message are left unset, so those of an earlier failure don't
  // linger.
  a->VerifyResult = VerifyResp{ok ? std::nullopt : std::optional(error_code),
                               ok ? std::nullopt : std::optional(error_message),
                               std::string(ok ? "200" : "404")};
  store_.Put(kAddressKind, name, codec::ToValue(*a));
  return Xml("VerifyAddressResponse", v);
}

Answer Service::ListAddress(const Call& c) {
  bool truncated = false;
  auto [items, next] =
      Page<GetAddressResp>(store_, kAddressKind, c, KeepAll, truncated);
  ListAddressResp page;
  // Redacts item by item before the page is built, since Page returns the records as stored,
  // secrets included.
  for (auto& a : items) a = Redacted(std::move(a));
  page.ImportAddress = std::move(items);
  page.NextMarker = next;
  page.Truncated = truncated;
  return Xml("ImportAddressList", page);
}

// ---- agents ---------------------------------------------------------------------

Answer Service::CreateAgent(const Call& c) {
  auto req = ReadRequest<CreateAgentRequest>(c.body, "ImportAgent");
  if (!req.ImportAgent) throw InvalidArgument("ImportAgent is required");
  const CreateAgentInfo& info = *req.ImportAgent;
  CheckName("Name", info.Name);
  if (info.TunnelId.value_or("").empty()) throw InvalidArgument("TunnelId is required");
  // Held from the tunnel lookup to the insert, so that both act on the same state of the store. An
  // unknown tunnel is reported before a name that is already taken.
  auto lock = store_.Lock();
  if (!store_.Get(kTunnelKind, *info.TunnelId)) throw Missing("tunnel", *info.TunnelId);
  GetAgentResp a;
  a.ActivationKey = RandomId(32);
  a.AgentEndpoint = info.AgentEndpoint;
  a.CreateTime = a.ModifyTime = NowText();
  a.DeployMethod = info.DeployMethod;
  a.Name = info.Name;
  a.Owner = options_.owner;
  a.Tags = info.Tags;
  a.TunnelId = info.TunnelId;
  a.Version = RandomId(24);
  if (!store_.Insert(kAgentKind, *info.Name, codec::ToValue(a)))
    throw ApiError(409, "ImportAgentAlreadyExist", "The import agent " + *info.Name + " already exists");
  return Empty();
}

Answer Service::GetAgent(const std::string& name) {
  auto a = Load<GetAgentResp>(store_, kAgentKind, name);
  if (!a) throw Missing("agent", name);
  return Xml("ImportAgent", *a);
}

Answer Service::GetAgentStatus(const std::string& name) {
  // The agent is only a record here, so its status is not measured: any agent that exists gets the
  // same fixed answer, and one that doesn't gets 404.
  if (!store_.Get(kAgentKind, name)) throw Missing("agent", name);
  GetAgentStatusResp s;
  s.AgentIP = "127.0.0.1";
  s.AgentVersion = "1.0.0";
  s.Status = "OK";
  return Xml("ImportAgentStatus", s);
}

Answer Service::DeleteAgent(const std::string& name) {
  if (!store_.Erase(kAgentKind, name)) throw Missing("agent", name);
  return Empty();
}

Answer Service::ListAgent(const Call& c) {
  bool truncated = false;
  auto [items, next] =
      Page<GetAgentResp>(store_, kAgentKind, c, KeepAll, truncated);
  ListAgentResp page;
  page.ImportAgent = std::move(items);
  page.NextMarker = next;
  page.Truncated = truncated;
  return Xml("ImportAgentList", page);
}

// ---- tunnels --------------------------------------------------------------------

Answer Service::CreateTunnel(const Call& c) {
  auto req = ReadRequest<CreateTunnelRequest>(c.body, "ImportTunnel");
  // A body without ImportTunnel is accepted and makes a tunnel with no tags and an empty
  // TunnelQos, unlike addresses, agents and jobs, where the element is required.
  CreateTunnelInfo info = req.ImportTunnel.value_or(CreateTunnelInfo{});
  if (info.TunnelQos) {
    CheckNotNegative("MaxBandwidth", info.TunnelQos->MaxBandwidth);
    CheckNotNegative("MaxQps", info.TunnelQos->MaxQps);
  }
  GetTunnelResp t;
  t.CreateTime = t.ModifyTime = NowText();
  t.Owner = options_.owner;
  t.Tags = info.Tags;
  // Tunnels have no name chosen by the client. The id made here is the store key, and the response
  // header below is how the client learns it, as the body stays empty.
  t.TunnelId = "tnl" + RandomId(21);
  t.TunnelQos = info.TunnelQos.value_or(TunnelQos{});
  store_.Put(kTunnelKind, *t.TunnelId, codec::ToValue(t));
  Answer a;
  a.headers.emplace_back("x-qbk-import-tunnel-id", *t.TunnelId);
  return a;
}

Answer Service::GetTunnel(const std::string& id) {
  auto t = Load<GetTunnelResp>(store_, kTunnelKind, id);
  if (!t) throw Missing("tunnel", id);
  return Xml("ImportTunnel", *t);
}

Answer Service::UpdateTunnel(const std::string& id, const Call& c) {
  auto req = ReadRequest<UpdateTunnelRequest>(c.body, "ImportTunnel");
  UpdateTunnelInfo info = req.ImportTunnel.value_or(UpdateTunnelInfo{});
  if (info.TunnelQos) {
    CheckNotNegative("MaxBandwidth", info.TunnelQos->MaxBandwidth);
    CheckNotNegative("MaxQps", info.TunnelQos->MaxQps);
  }
  auto lock = store_.Lock();
  auto t = Load<GetTunnelResp>(store_, kTunnelKind, id);
  if (!t) throw Missing("tunnel", id);
  if (info.Tags) t->Tags = info.Tags;
  // Merges limit by limit, and an absent one means leave as is. With a stored MaxBandwidth of 100
  // and MaxQps of 10, a request holding only MaxQps 20 leaves 100 and 20. Tags, by contrast, are
  // replaced as a whole.
  if (info.TunnelQos) {
    if (!t->TunnelQos) t->TunnelQos.emplace();
    if (info.TunnelQos->MaxBandwidth) t->TunnelQos->MaxBandwidth = info.TunnelQos->MaxBandwidth;
    if (info.TunnelQos->MaxQps) t->TunnelQos->MaxQps = info.TunnelQos->MaxQps;
  }
  t->ModifyTime = NowText();
  store_.Put(kTunnelKind, id, codec::ToValue(*t));
  return Empty();
}

Answer Service::DeleteTunnel(const std::string& id) {
  if (!store_.Erase(kTunnelKind, id)) throw Missing("tunnel", id);
  return Empty();
}

Answer Service::ListTunnel(const Call& c) {
  bool truncated = false;
  auto [items, next] =
      Page<GetTunnelResp>(store_, kTunnelKind, c, KeepAll, truncated);
  ListTunnelResp page;
  page.ImportTunnel = std::move(items);
  page.NextMarker = next;
  page.Truncated = truncated;
  return Xml("ImportTunnelList", page);
}

// ---- jobs -----------------------------------------------------------------------

Answer Service::CreateJob(const Call& c) {
  auto req = ReadRequest<CreateJobRequest>(c.body, "ImportJob");
  if (!req.ImportJob) throw InvalidArgument("ImportJob is required");
  const CreateJobInfo& info = *req.ImportJob;
  CheckName("Name", info.Name);
  if (info.SrcAddress.value_or("").empty()) throw InvalidArgument("SrcAddress is required");
  if (info.DestAddress.value_or("").empty()) throw InvalidArgument("DestAddress is required");
  // The mode is optional, but one that is given has to parse now, so that a misspelled one is
  // refused with the request and not met later by a run.
  if (info.OverwriteMode && !ParseOverwriteMode(*info.OverwriteMode))
    throw InvalidArgument("OverwriteMode " + *info.OverwriteMode +
                          " is not one of always, never, lastmodified");
  if (info.ImportQos) {
    CheckNotNegative("MaxBandWidth", info.ImportQos->MaxBandWidth);
    CheckNotNegative("MaxImportTaskQps", info.ImportQos->MaxImportTaskQps);
  }
  GetJobResp j;
  j.AppendableToNormal = info.AppendableToNormal;
  j.Audit = info.Audit;
  j.ConvertSymlinkTarget = info.ConvertSymlinkTarget;
  j.CreateReport = info.CreateReport;
  j.DestAddress = info.DestAddress;
  j.EnableMultiVersioning = info.EnableMultiVersioning;
  j.FilterRule = info.FilterRule;
  j.ImportQos = info.ImportQos;
  j.Name = info.Name;
  j.OverwriteMode = info.OverwriteMode;
  j.ParentVersion = info.ParentVersion;
  j.ScheduleRule = info.ScheduleRule;
  j.SrcAddress = info.SrcAddress;
  j.Tags = info.Tags;
  j.TargetStorageClass = info.TargetStorageClass;
  j.TransferMode = info.TransferMode;
  j.WithLastModifyTime = info.WithLastModifyTime;
  j.WithStorageClass = info.WithStorageClass;
  // A first conversion, made only so that FiltersFromJob can read the rules in their stored form.
  // It lacks the parent name, times, status and version, which are set further down, so the insert
  // converts the record again.
  Value stored = codec::ToValue(j);
  (void)FiltersFromJob(stored);  // malformed times and expressions are refused now

  auto lock = store_.Lock();
  // Each element is a pointer to an optional, hence the double dereference; both were checked to
  // be present and not empty above.
  for (const auto* field : {&info.SrcAddress, &info.DestAddress})
    if (!store_.Get(kAddressKind, **field)) throw Missing("address", **field);
  if (info.ParentVersion && !info.ParentVersion->empty()) {
    // The request names its parent by version, while the record keeps the parent's name too.
    // ParentName is what ListJob filters on, so a job with a parent is left out of the plain list.
    j.ParentName = store_.KeyBy(kJobKind, "Version", *info.ParentVersion);
    if (!j.ParentName)
      throw ApiError(404, "NoSuchImportJob", "No import job has the version " + *info.ParentVersion);
  }
  j.CreateTime = j.ModifyTime = NowText();
  j.Owner = options_.owner;
  j.Status = std::string(kJobBegin);
  j.Version = RandomId(24);
  // The last check, under the lock taken above: a name already in use gives 409 and stores
  // nothing. The job starts in its initial status, and no run begins until UpdateJob asks for one.
  if (!store_.Insert(kJobKind, *info.Name, codec::ToValue(j)))
    throw ApiError(409, "ImportJobAlreadyExist", "The import job " + *info.Name + " already exists");
  return Empty();
}

Answer Service::GetJob(const std::string& name, const Call& c) {
  // With a byVersion value that isn't empty, the name in the path is taken as a version. The lock
  // covers both lookups, because the record is dereferenced without a check and must still be
  // there after its key was found.
  if (QueryValue(c, "byVersion").value_or("") != "") {
    auto lock = store_.Lock();
    if (auto key = store_.KeyBy(kJobKind, "Version", name))
      return Xml("ImportJob", *Load<GetJobResp>(store_, kJobKind, *key));
    throw ApiError(404, "NoSuchImportJob", "No import job has the version " + name);
  }
  auto j = Load<GetJobResp>(store_, kJobKind, name);
  if (!j) throw Missing("job", name);
  return Xml("ImportJob", *j);
}

Answer Service::UpdateJob(const std::string& name, const Call& c) {
  auto req = ReadRequest<UpdateJobRequest>(c.body, "ImportJob");
  if (!req.ImportJob) throw InvalidArgument("ImportJob is required");
  const UpdateJobInfo& info = *req.ImportJob;
  // Existence and limits are checked before the status is acted on, so a request with a negative
  // limit does not start or stop anything.
  if (!store_.Get(kJobKind, name)) throw Missing("job", name);
  if (info.ImportQos) {
    CheckNotNegative("MaxBandWidth", info.ImportQos->MaxBandWidth);
    CheckNotNegative("MaxImportTaskQps", info.ImportQos->MaxImportTaskQps);
  }
  // The runner is called before the new limits are stored, and without the store's lock. An
  // unknown status throws here, so the limits of that request are not applied; if the runner
  // throws, they are not applied either.
  if (info.Status) {
    const std::string& s = *info.Status;
    if (s == kJobLaunching) runner_.Start(name);
    else if (s == kJobSuspend) runner_.Pause(name);
    else if (s == kJobClosing) runner_.Close(name);
    else
      throw InvalidArgument("Status " + s + " is not one of IMPORT_JOB_LAUNCHING, "
                            "IMPORT_JOB_SUSPEND, IMPORT_JOB_CLOSING");
  }
  if (info.ImportQos && (info.ImportQos->MaxBandWidth || info.ImportQos->MaxImportTaskQps)) {
    // The job is loaded afresh after the runner's call, so that whatever the runner may have
    // written to the record is kept and not overwritten by an older copy. It may also have been
    // deleted since the first check, hence the second one.
    auto lock = store_.Lock();
    auto j = Load<GetJobResp>(store_, kJobKind, name);
    if (!j) throw Missing("job", name);
    if (!j->ImportQos) j->ImportQos.emplace();
    if (info.ImportQos->MaxBandWidth) j->ImportQos->MaxBandWidth = info.ImportQos->MaxBandWidth;
    if (info.ImportQos->MaxImportTaskQps)
      j->ImportQos->MaxImportTaskQps = info.ImportQos->MaxImportTaskQps;
    j->ModifyTime = NowText();
    store_.Put(kJobKind, name, codec::ToValue(*j));
  }
  return Empty();
}

Answer Service::DeleteJob(const std::string& name, const Call& c) {
  bool force = Flag(c, "forceDelete");
  auto j = Load<GetJobResp>(store_, kJobKind, name);
  if (!j) throw Missing("job", name);
  std::string status = j->Status.value_or("");
  // Asks both the runner and the stored status: a job marked as launching, preparing or doing
  // counts as active even if the runner has no run for it.
  bool active = runner_.IsRunning(name) || status == kJobLaunching || status == kJobPreparing ||
                status == kJobDoing;
  if (active && !force)
    throw ApiError(409, "InvalidImportJobStatus",
                   "The import job " + name + " is " + status + "; use forceDelete to delete it");
  // The run must be over before its records go, or it could write history again for a job that no
  // longer exists. Waiting comes before the lock, since a run that needs the store to finish could
  // not get it while this thread held it.
  runner_.StopAndWait(name);
  auto lock = store_.Lock();
  store_.Erase(kJobKind, name);
  // History and inventories are filed under the job's name, so leaving them would hand old runs to
  // a later job of the same name. The closing slash keeps the inventory prefix exact:
  // "inventory/a/" does not match "inventory/ab/". Reports are filed under the version, which is
  // why the record loaded earlier is still needed here.
  store_.ErasePrefix(kHistoryKind, HistoryPrefix(name));
  store_.ErasePrefix(kInventoryKind, "inventory/" + name + "/");
  if (j->Version) store_.ErasePrefix(kReportKind, ReportPrefix(*j->Version));
  return Empty();
}

Answer Service::ListJob(const Call& c) {
  bool all = Flag(c, "all");
  auto parent = QueryValue(c, "parentName");
  // A parentName that isn't empty decides alone, whatever "all" says. Otherwise a job with no
  // parent is listed, and one with a parent only if all is true. An empty parentName counts as not
  // given.
  auto keep = [&](const Value& j) {
    std::string parent_name = TextAt(j, {"ParentName"}).value_or("");
    if (parent && !parent->empty()) return parent_name == *parent;
    // Retry jobs are listed under their parent, or with "all".
    return all || parent_name.empty();
  };
  bool truncated = false;
  auto [items, next] = Page<GetJobResp>(store_, kJobKind, c, keep, truncated);
  ListJobResp page;
  page.ImportJob = std::move(items);
  page.NextMarker = next;
  page.Truncated = truncated;
  return Xml("ImportJobList", page);
}

Answer Service::GetJobResult(const std::string& name, const Call& c) {
  // Keeps the job, its run and the inventory lookup below on one state of the store, so the counts
  // and ReadyRetry describe the same moment.
  auto lock = store_.Lock();
  auto j = Load<GetJobResp>(store_, kJobKind, name);
  if (!j) throw Missing("job", name);
  std::optional<std::pair<std::string, Value>> entry;
  if (auto id = RunId(c, "runtimeId")) {
    auto v = store_.Get(kHistoryKind, HistoryKey(name, *id));
    if (!v) throw NoSuchRun(name, *id);
    entry.emplace(HistoryKey(name, *id), *v);
  } else {
    // Without a runtimeId the newest run is used: the list is read in reverse with a limit of one.
    // No entry means that the job has never run, which is a 404 with its own message.
    auto page = store_.List(kHistoryKind, HistoryPrefix(name), "", 1, true);
    if (!page.items.empty()) entry = page.items.front();
  }
  if (!entry)
    throw ApiError(404, "NoSuchImportJobRun", "The import job " + name + " has not run yet");
  JobHistory h{};
  codec::Convert(entry->second, h);
  int64_t runtime_id = IntAt(entry->second, {"RuntimeId"}).value_or(0);
  GetJobResultResp r;
  // Counts missing from the history are reported as zero. This also means FailedObjectCount is
  // always set when it is dereferenced below.
  r.CopiedObjectCount = h.CopiedCount.value_or(0);
  r.CopiedObjectSize = h.CopiedSize.value_or(0);
  r.FailedObjectCount = h.FailedCount.value_or(0);
  r.SkippedObjectCount = h.SkippedCount.value_or(0);
  r.SkippedObjectSize = h.SkippedSize.value_or(0);
  r.TotalObjectCount = h.TotalCount.value_or(0);
  r.TotalObjectSize = h.TotalSize.value_or(0);
  r.Version = j->Version;
  const std::string inv_path = InventoryPath(name, runtime_id);
  // The order matters. A run still going is "NotReady" even if nothing has failed so far; an ended
  // run with no failures is "NoNeed". Only an ended run with failures and a stored inventory is
  // "Ready", and it alone carries the InvPath with which an address of type inv can be created for
  // a retry. Failures without an inventory stay "NotReady".
  if (!RunEnded(entry->second)) {
    r.ReadyRetry = "NotReady";
  } else if (*r.FailedObjectCount == 0) {
    r.ReadyRetry = "NoNeed";
  } else if (store_.Get(kInventoryKind, inv_path)) {
    r.ReadyRetry = "Ready";
    r.AddressType = "inv";
    r.InvLocation = "service";
    r.InvPath = inv_path;
    r.InvRegionId = options_.region;
  } else {
    r.ReadyRetry = "NotReady";
  }
  return Xml("ImportJobResult", r);
}

Answer Service::ListJobHistory(const std::string& name, const Call& c) {
  if (!store_.Get(kJobKind, name)) throw Missing("job", name);
  int64_t count = Number(c, "count", 1, kMaxPage, kDefaultPage);
  std::vector<JobHistory> items;
  bool truncated = false;
  std::string next;
  // Asking for one run gives a page of exactly one entry with no marker, or a 404. The count is
  // still checked above, though it has no effect here.
  if (auto id = RunId(c, "runtimeId")) {
    auto v = store_.Get(kHistoryKind, HistoryKey(name, *id));
    if (!v) throw NoSuchRun(name, *id);
    JobHistory h{};
    codec::Convert(*v, h);
    items.push_back(std::move(h));
  } else {
    // Newest run first; the marker is the last run number of the previous page.
    std::string after;
    // An empty marker means the first page. Since the text is not empty inside this branch,
    // Number's fallback of 1 is not used; the marker has to be a run number from 1 up.
    if (QueryValue(c, "marker").value_or("") != "")
      after = HistoryKey(name, Number(c, "marker", 1, INT32_MAX, 1));
    auto page = store_.List(kHistoryKind, HistoryPrefix(name), after, static_cast<size_t>(count), true);
    for (auto& [key, v] : page.items) {
      JobHistory h{};
      codec::Convert(v, h);
      items.push_back(std::move(h));
    }
    truncated = page.more;
    // With runs 5 to 1 and count 2, the first page holds 5 and 4 and gives the marker 4; the next
    // one, asked with marker 4, holds 3 and 2. The marker is the bare run number, and HistoryKey
    // turns it back into a store key.
    if (truncated && !items.empty()) next = items.back().RuntimeId.value_or("");
  }
  ListJobHistoryResp page;
  page.JobHistory = std::move(items);
  page.NextMarker = next;
  // Truncated is text in this answer, whereas the other lists set it as a boolean.
  page.Truncated = truncated ? "true" : "false";
  return Xml("JobHistoryList", page);
}

// ---- reports --------------------------------------------------------------------

Answer Service::CreateReport(const Call& c) {
  auto req = ReadRequest<CreateReportRequest>(c.body, "CreateReport");
  if (!req.CreateReport) throw InvalidArgument("CreateReport is required");
  const CreateReportInfo& info = *req.CreateReport;
  CheckName("JobName", info.JobName);
  if (!info.RuntimeId) throw InvalidArgument("RuntimeId is required");
  if (info.Version.value_or("").empty()) throw InvalidArgument("Version is required");
  auto lock = store_.Lock();
  auto job = store_.Get(kJobKind, *info.JobName);
  if (!job) throw Missing("job", *info.JobName);
  // A name can be used again after a job is deleted, and the new job gets a new version. Comparing
  // versions keeps a request meant for the old job from reporting on the new one.
  if (TextAt(*job, {"Version"}) != info.Version)
    throw ApiError(404, "NoSuchImportJob",
                   "The import job " + *info.JobName + " has no version " + *info.Version);
  auto run = store_.Get(kHistoryKind, HistoryKey(*info.JobName, *info.RuntimeId));
  if (!run) throw NoSuchRun(*info.JobName, *info.RuntimeId);
  // A report is made once from the job and run as they stand, and a second create is refused, so
  // one made during a run would keep unfinished counts.
  if (!RunEnded(*run))
    throw ApiError(409, "InvalidImportJobStatus", "The run has not ended; a report needs an ended run");
  if (!store_.Insert(kReportKind, ReportKey(*info.Version, *info.RuntimeId), MakeReport(*job, *run)))
    throw ApiError(409, "ImportReportAlreadyExist", "A report of this run already exists");
  return Empty();
}

Answer Service::GetReport(const Call& c) {
  // Both keys are required, as together they form the report's key; the job's name is not needed.
  // The run number is parsed by RunId, so one that names no run ends in a 404 below.
  auto version = QueryValue(c, "version");
  if (!version || version->empty()) throw InvalidArgument("version is required");
  auto id = RunId(c, "runtimeId");
  if (!id) throw InvalidArgument("runtimeId is required");
  auto lock = store_.Lock();
  auto r = Load<GetReportResp>(store_, kReportKind, ReportKey(*version, *id));
  if (r) return Xml("GetReportResponse", *r);
  // Say what is missing: the job, its run, or only the report of the run.
  auto job = store_.KeyBy(kJobKind, "Version", *version);
  if (!job) throw ApiError(404, "NoSuchImportJob", "No import job has the version " + *version);
  if (!store_.Get(kHistoryKind, HistoryKey(*job, *id))) throw NoSuchRun(*job, *id);
  throw ApiError(404, "NoSuchImportReport", "No report exists for this run and version");
}

// ---- seeding --------------------------------------------------------------------

Service::Seeded Service::SeedJobs(int64_t count, const std::string& name_prefix) {
  // Refused before anything is created. The limit also bounds the memory used here, because all
  // the jobs are built in a vector before they are stored.
  if (count < 1 || count > kMaxSeedJobs)
    throw InvalidArgument("jobs must be a number from 1 to " + std::to_string(kMaxSeedJobs));
  // An empty prefix is allowed and gives names of digits alone; anything else must pass the rules
  // for names, since it begins every job's name.
  if (!name_prefix.empty()) CheckName("namePrefix", name_prefix);
  Seeded seeded{0, "seed-src", "seed-dst"};
  // Makes the directory as well as the record for each address. A directory that can't be created
  // is not reported here, because ec is not read; VerifyAddress would then find it missing.
  for (const std::string& name : {seeded.src_address, seeded.dest_address}) {
    std::error_code ec;
    fs::create_directories(ResolveUnderRoot(options_.data_root, name), ec);
    GetAddressResp a;
    a.AddressDetail = AddressDetail{};
    a.AddressDetail->AddressType = "local";
    a.AddressDetail->Prefix = name;
    a.CreateTime = a.ModifyTime = NowText();
    a.Name = name;
    a.Owner = options_.owner;
    a.Status = "unverified";
    a.Version = RandomId(24);
    store_.Insert(kAddressKind, name, codec::ToValue(a));  // kept when already there
  }
  // Every job is a copy of one stored value with its own name, version and
  // creation time (a second apart, the newest last).
  GetJobResp j;
  j.CreateReport = false;
  // The empty texts put these fields into the base value; the loop sets each of them for every
  // job. Converting the record once and copying it spares a full conversion per job.
  j.CreateTime = j.ModifyTime = "";
  j.DestAddress = seeded.dest_address;
  j.Name = "";
  j.OverwriteMode = "always";
  j.Owner = options_.owner;
  j.SrcAddress = seeded.src_address;
  j.Status = std::string(kJobBegin);
  j.TransferMode = "all";
  j.Version = "";
  const Value base = codec::ToValue(j);
  // Set back by count seconds so that no job is dated in the future: with count 3 the jobs get now
  // minus 2, now minus 1 and now.
  const auto start = std::chrono::system_clock::now() - std::chrono::seconds(count);
  std::vector<std::pair<std::string, Value>> jobs;
  jobs.reserve(static_cast<size_t>(count));
  char digits[24];
  for (int64_t i = 1; i <= count; ++i) {
    // Padding to seven digits makes the order of names match the order of numbers: job 2 is
    // "0000002" and sorts before "0000010", where "2" would sort after "10".
    std::snprintf(digits, sizeof digits, "%07lld", static_cast<long long>(i));
    std::string name = name_prefix + digits;
    Value v = base;
    const std::string created = FormatTime(start + std::chrono::seconds(i));
    v.Set("CreateTime", Value(created));
    v.Set("ModifyTime", Value(created));
    v.Set("Name", Value(name));
    v.Set("Version", Value(RandomId(24)));
    jobs.emplace_back(std::move(name), std::move(v));
  }
  // Stores the whole batch in one call, and added is the number that call reports, not the number
  // asked for.
  seeded.added = static_cast<int64_t>(store_.InsertMany(kJobKind, std::move(jobs)));
  return seeded;
}

}  // namespace xfr::emulator
