#pragma once
// The uniform service failure and the normalisation every failure leaving the
// request pipeline goes through.
//
// SDKError's text is an interface: the failure envelope finds the status code,
// the service's error code and the request id in it with regular expressions.
// It is exactly
//
//   SDKError:\n   StatusCode: <n>\n   Code: <code>\n   Message: <msg>\n   Data: <json>\n
//
// where <json> is the compact, unescaped, key-sorted JSON of the "data" entry.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "codec/value.h"
#include "core/error.h"

namespace xfr::pipeline {

class SDKError : public Error {
 public:
  std::optional<std::string> Code;
  std::optional<int64_t> StatusCode;
  std::optional<std::string> Message;
  std::optional<std::string> Data;  // JSON text of the further details
  std::optional<std::string> Stack;
  std::optional<std::string> Description;
  std::optional<codec::Value> AccessDeniedDetail;  // a dictionary

  SDKError() = default;
  // Computed on first use and kept: later changes to the members do not show.
  const std::string& Text() const override;
  // Status, code and data, kept when the text is.
  const ServiceErrorInfo* ServiceError() const override;

 private:
  mutable std::optional<std::string> err_msg_;
  mutable std::optional<ServiceErrorInfo> info_;
};

// Builds the failure from a description map with the keys "code", "message",
// "description", "accessDeniedDetail", "data" and "statusCode" (others ignored).
SDKError NewSDKError(const codec::Value& map);

// A failure that carries a code and a name.
class BaseError : public Error {
 public:
  using Error::Error;
  virtual std::optional<std::string> GetCode() const = 0;
  virtual std::optional<std::string> GetName() const = 0;

 protected:
  BaseError() = default;
};

// A failure that also describes an answer.
class ResponseError : public BaseError {
 public:
  virtual std::optional<int> GetStatusCode() const = 0;
  virtual std::optional<std::string> GetDescription() const = 0;
  virtual std::optional<codec::Value> GetData() const = 0;
  virtual std::optional<codec::Value> GetAccessDeniedDetail() const = 0;
  virtual std::optional<int64_t> GetRetryAfter() const = 0;
};

class ClientError : public ResponseError {
 public:
  std::optional<int> StatusCode;
  std::optional<std::string> Code;
  std::optional<std::string> Message;
  std::optional<std::string> Description;
  std::optional<std::string> RequestId;
  std::optional<int64_t> RetryAfter;
  std::optional<codec::Value> Data;  // a dictionary
  std::optional<std::string> Name;
  std::optional<std::string> Stack;
  std::optional<codec::Value> AccessDeniedDetail;  // a dictionary

  // Message when present, else "ClientError:\n   Name: <name>\n   Code: <code>\n".
  const std::string& Text() const override;

  std::optional<int> GetStatusCode() const override { return StatusCode; }
  std::optional<std::string> GetCode() const override { return Code; }
  std::optional<std::string> GetDescription() const override { return Description; }
  std::optional<int64_t> GetRetryAfter() const override { return RetryAfter; }
  std::optional<codec::Value> GetData() const override { return Data; }
  std::optional<std::string> GetName() const override { return Name; }
  std::optional<codec::Value> GetAccessDeniedDetail() const override { return AccessDeniedDetail; }

 private:
  mutable std::string text_cache_;
};

// The normalisation: none stays none, an SDKError stays as it is, a
// ResponseError or BaseError becomes an SDKError carrying its code and text,
// anything else (transport, parsing, validation failures) passes unchanged.
std::exception_ptr ToSDKError(std::exception_ptr err);

}  // namespace xfr::pipeline
