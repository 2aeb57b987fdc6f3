/*
 * Checks how errors become SDKError and how their text reads. NewSDKError builds one from a parsed
 * description map, while ToSDKError takes an exception_ptr and either hands it back or converts a
 * ClientError. Text is compared whole, so label order, indentation and trailing newlines all
 * count.
 */
#include "pipeline/sdk_error.h"

#include <gtest/gtest.h>

#include "codec/json.h"

namespace xfr::pipeline {
namespace {

using codec::ParseJson;

TEST(SDKError, TextFromDescriptionMaps) {
  // A top-level statusCode wins over the one inside data: "502" beats 500, and numeric strings are
  // accepted. Without it the data value is used, as with 404. Unusable values such as "abc" or
  // true give 0, and a code of 1.5 gives empty text. Data is printed with sorted keys and with <
  // and & unescaped.
  struct Case {
    std::string map;
    std::string text;
  } cases[] = {
      {R"({"code":"E1","message":"M1","data":{"statusCode":404,"requestId":"R1"}})",
       "SDKError:\n   StatusCode: 404\n   Code: E1\n   Message: M1\n   Data: {\"requestId\":\"R1\",\"statusCode\":404}\n"},
      {R"({"code":403})", "SDKError:\n   StatusCode: 0\n   Code: 403\n   Message: \n   Data: \n"},
      {R"({"statusCode":"502","data":{"statusCode":500}})",
       "SDKError:\n   StatusCode: 502\n   Code: \n   Message: \n   Data: {\"statusCode\":500}\n"},
      {R"({"data":{"statusCode":"404","m":"a<b&c>","z":{"y":1,"x":null}}})",
       "SDKError:\n   StatusCode: 404\n   Code: \n   Message: \n   Data: {\"m\":\"a<b&c>\",\"statusCode\":\"404\",\"z\":{\"x\":null,\"y\":1}}\n"},
      {R"({"statusCode":"abc","data":{"statusCode":true},"code":1.5,"other":1})",
       "SDKError:\n   StatusCode: 0\n   Code: \n   Message: \n   Data: {\"statusCode\":true}\n"},
      {"{}", "SDKError:\n   StatusCode: 0\n   Code: \n   Message: \n   Data: \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(NewSDKError(ParseJson(c.map)).Text(), c.text) << c.map;
}

TEST(SDKError, TextIsComputedOnce) {
  SDKError e = NewSDKError(ParseJson(R"({"code":"E1"})"));
  const std::string first = e.Text();
  // The first Text call fixes the string, so this later change must not show in Text or what().
  e.Code = "E2";
  EXPECT_EQ(e.Text(), first);
  EXPECT_STREQ(e.what(), first.c_str());
}

TEST(ToSDKError, Normalisation) {
  EXPECT_EQ(ToSDKError(nullptr), nullptr);

  auto sdk = std::make_exception_ptr(NewSDKError(ParseJson(R"({"code":"E"})")));
  // Compares exception_ptr identity: the same exception object must come back, not an equal copy.
  EXPECT_EQ(ToSDKError(sdk), sdk);

  auto plain = std::make_exception_ptr(Error("dial tcp: refused"));
  EXPECT_EQ(ToSDKError(plain), plain);

  // With no Message set, the ClientError's whole text becomes the SDKError message; its own final
  // newline causes the blank line before Data.
  ClientError unnamed;
  unnamed.Name = "N";
  unnamed.Code = "C";
  EXPECT_EQ(unnamed.Text(), "ClientError:\n   Name: N\n   Code: C\n");
  try {
    std::rethrow_exception(ToSDKError(std::make_exception_ptr(unnamed)));
  } catch (const SDKError& e) {
    EXPECT_EQ(e.Text(),
              "SDKError:\n   StatusCode: 0\n   Code: C\n   Message: ClientError:\n   Name: N\n   Code: C\n\n   Data: \n");
  }

  ClientError missing;
  missing.Code = "ParameterMissing";
  missing.Message = "'config' can not be unset";
  missing.StatusCode = 400;
  missing.Data = ParseJson(R"({"requestId":"R9"})");
  try {
    std::rethrow_exception(ToSDKError(std::make_exception_ptr(missing)));
  } catch (const SDKError& e) {
    EXPECT_EQ(*e.Code, "ParameterMissing");
    EXPECT_EQ(*e.Message, "'config' can not be unset");
    EXPECT_EQ(*e.StatusCode, 400);
    EXPECT_EQ(*e.Data, R"({"requestId":"R9"})");
  }
}

}  // namespace
}  // namespace xfr::pipeline
