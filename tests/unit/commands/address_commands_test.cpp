// The address commands through the real parser, pre-run, run step and
// envelope, against recorded service exchanges.
#include <gtest/gtest.h>

#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Exchange;
using testing::Member;
using testing::RunCommand;
using testing::ScratchDir;

// The address as the final read returns it. It has no DataType, which the command's output still
// lists as an empty string.
const std::string kAddress =
    "<ImportAddress><Name>a1</Name><Version>v1</Version><CreateTime>2026-01-02T03:04:05Z"
    "</CreateTime><Status>available</Status><AddressDetail><AddressType>local</AddressType>"
    "<AgentList>ag1</AgentList></AddressDetail></ImportAddress>";

// The positional name and --bucket win over the file's Name and Bucket, while Prefix and Tags come
// from the file. A --role of "undefined" counts as not given, so the file's r is sent.
TEST(AddressCommands, CreateAddressSendsFlagsOverTheFileThenVerifiesAndReads) {
  ScratchDir dir;
  const std::string file = dir.Write(
      "addr.json",
      R"({"Name":"ignored","Tags":"t","AddressDetail":{"Bucket":"c","Prefix":"p","Role":"r"}})");
  // The exchanges are listed in the order of the calls: create, verify, read. The two GETs share a
  // path and differ only in the verify query.
  auto run = RunCommand(
      {"create-address", "a1", "--bucket", "b", "--role", "undefined", "-c", file},
      {{"POST", "/address", {},
        "<ImportAddress><AddressDetail><Bucket>b</Bucket><HdfsAuthConfig></HdfsAuthConfig>"
        "<Prefix>p</Prefix><Role>r</Role></AddressDetail><Name>a1</Name><Tags>t</Tags>"
        "</ImportAddress>"},
       {"GET", "/address/a1", {{"verify", ""}}, std::nullopt, 200,
        "<VerifyAddressResponse><Status>available</Status></VerifyAddressResponse>"},
       {"GET", "/address/a1", {}, std::nullopt, 200, kAddress}});
  EXPECT_EQ(run.status, 0) << run.out;
  // The output uses its own key names, such as AddrName for Name and AddrType for AddressType, and
  // takes its values from the last read, not from the flags.
  EXPECT_EQ(Member(run.envelope, "Data"),
            R"({"AddrName":"a1","Version":"v1","CreateTime":"2026-01-02T03:04:05Z",)"
            R"("Status":"available","AddrType":"local","AgentList":"ag1","DataType":""})");
}

TEST(AddressCommands, CreateAddressPrintsAbsentMembersAsNull) {
  // With no flags or file the request still carries an empty HdfsAuthConfig. A verify answer
  // without a Status does not make the command fail.
  auto run = RunCommand({"create-address", "a2"},
                        {{"POST", "/address", {},
                          "<ImportAddress><AddressDetail><HdfsAuthConfig></HdfsAuthConfig>"
                          "</AddressDetail><Name>a2</Name></ImportAddress>"},
                         {"GET", "/address/a2", {{"verify", ""}}, std::nullopt, 200,
                          "<VerifyAddressResponse></VerifyAddressResponse>"},
                         {"GET", "/address/a2", {}, std::nullopt, 200,
                          "<ImportAddress><Name>a2</Name></ImportAddress>"}});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Member(run.envelope, "Data"),
            R"({"AddrName":"a2","Version":null,"CreateTime":null,"Status":null,)"
            R"("AddrType":null,"AgentList":null,"DataType":""})");
}

// Adding appends only agents not yet listed, so a3,a3 adds one a3. An empty or absent list counts
// as one empty entry, which is why adding a1 sends ",a1". Deleting removes every match, so
// a1,a2,a1 becomes a2, and an unknown agent changes nothing. Setting sends the text as typed,
// spaces included, and --agent-list is then ignored.
TEST(AddressCommands, UpdateAddressEditsTheCurrentAgentList) {
  struct Case {
    std::vector<std::string> flags;
    std::string current;  // "<none>": the address has no agent list
    std::string sent;
  } cases[] = {
      {{"--add-agent", "a2,a3"}, "a1,a2", "a1,a2,a3"},
      {{"--add-agent", "a3,a3"}, "a1,a2", "a1,a2,a3"},
      {{"--add-agent", "a1"}, "", ",a1"},
      {{"--add-agent", "a1"}, "<none>", ",a1"},
      {{"--delete-agent", "a1"}, "a1,a2,a1", "a2"},
      {{"--delete-agent", "a9"}, "a1,a2,a1", "a1,a2,a1"},
      {{"--set-agent", " x , y ", "--agent-list", "ignored"}, "a1", " x , y "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"update-address", "addr"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string before =
        c.current == "<none>"
            ? "<ImportAddress><Name>addr</Name></ImportAddress>"
            : "<ImportAddress><AddressDetail><AgentList>" + c.current +
                  "</AgentList></AddressDetail></ImportAddress>";
    // The current address is read first even for --set-agent. The update puts AgentList directly
    // under ImportAddress, whereas the answers hold it inside AddressDetail.
    auto run = RunCommand(
        args, {{"GET", "/address/addr", {}, std::nullopt, 200, before},
               {"PUT", "/address/addr", {},
                "<ImportAddress><AgentList>" + c.sent + "</AgentList></ImportAddress>"},
               {"GET", "/address/addr", {}, std::nullopt, 200,
                "<ImportAddress><AddressDetail><AgentList>now</AgentList></AddressDetail>"
                "</ImportAddress>"}});
    EXPECT_EQ(run.status, 0) << run.out;
    // "now" matches none of the lists sent, so this shows that the output comes from the read
    // after the update.
    EXPECT_EQ(Member(run.envelope, "Data"), R"({"AgentList":"now"})");
  }
}

// --agent-list alone does not count as an edit, and two edits at once are refused with a different
// message.
TEST(AddressCommands, UpdateAddressNeedsExactlyOneEditBeforeAnyCall) {
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  } cases[] = {
      {{"--agent-list", "x"},
       "you must specify only one of --add-agent, --delete-agent, --set-agent flags"},
      {{"--add-agent", "a", "--set-agent", "b"},
       "only one of --add-agent, --delete-agent, --set-agent can be specified"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"update-address", "addr"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // No exchanges are supplied, since the flags must be refused before the service is contacted.
    auto run = RunCommand(args, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), "UnknownErr");
    EXPECT_EQ(Member(run.envelope, "ErrorMsg"), c.message);
  }
}

// The answer is trimmed but its case matters: "  y " confirms and "Y" does not. End of input is an
// invalid answer, not a refusal, and --force needs no input at all.
TEST(AddressCommands, DeleteAddressAsksFirst) {
  const Exchange del{"DELETE", "/address/a1", {}, std::nullopt, 204};
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string code;  // "": success
    std::string message;
  } cases[] = {
      {{"delete-address", "a1"}, "y\n", "", ""},
      {{"delete-address", "a1"}, "  y \n", "", ""},
      {{"delete-address", "a1", "--force"}, "", "", ""},
      {{"delete-address", "a1"}, "n\n", "CancelOperation", "cancel the delete address operation "},
      {{"delete-address", "a1"}, "Y\n", "InvalidInput", "please input y or n"},
      {{"delete-address", "a1"}, "yes\n", "InvalidInput", "please input y or n"},
      {{"delete-address", "a1"}, "", "InvalidInput", "please input y or n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " answered " + c.input);
    // Only the successful cases are given the DELETE exchange; a cancelled or invalid answer must
    // end without a request.
    auto run = RunCommand(c.args, c.code.empty() ? std::vector<Exchange>{del}
                                                 : std::vector<Exchange>{},
                          c.input);
    // Two arguments mean that --force is absent, so the prompt must appear; with --force it must
    // not.
    const bool asked = c.args.size() == 2;
    EXPECT_EQ(run.out.starts_with("please confirm if you want to delete address: (y/n) "), asked);
    if (c.code.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
      // A 204 answer has no content, so Data is printed as an empty object.
      EXPECT_EQ(Member(run.envelope, "StatusCode"), "204");
      EXPECT_EQ(Member(run.envelope, "Data"), "{}");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(Member(run.envelope, "ErrorCode"), c.code);
      EXPECT_EQ(Member(run.envelope, "ErrorMsg"), c.message);
    }
  }
}

}  // namespace
}  // namespace xfr::commands
