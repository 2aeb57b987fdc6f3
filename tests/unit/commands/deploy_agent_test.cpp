// deploy-agent through the real parser, pre-run, run step and envelope against
// recorded service exchanges: an existing agent checked against the request,
// a missing one created with its tunnel after the questions, and the printed
// deploy command line.
#include <gtest/gtest.h>

#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

using testing::Exchange;
using testing::Member;
using testing::RunCommand;

// A web page rather than the service's XML. Sent with status 200, it makes the reader of the
// answer fail, not the status check.
const std::string kGarbage = "<html><body>please log in</body></html>";
// The two questions are compared character for character: this one ends in a space, the agent's
// does not. No newline follows either, so the next question or the envelope's opening brace comes
// directly after it.
const std::string kTunnelPrompt =
    "deploying agent requires an effective tunnel, please confirm if you want to create it: (y/n) ";
const std::string kAgentPrompt =
    "deploying agent requires an effective agent, please confirm if you want to create it: (y/n)";

// The line up to the region; the recorded runs use the endpoint
// https://cn-test.xfr.kestrelcloudapi.com, user 1234 and the key pair AK/SK.
const std::string kHead =
    "wget https://cdn.kestrelcloud.com/xfr/agent/corvid_import_agent_deploy.sh -O "
    "corvid_import_agent_deploy.sh && chmod 755 corvid_import_agent_deploy.sh && "
    "./corvid_import_agent_deploy.sh -r cn-test";

// Builds a successful lookup of one agent. The name goes into both the path and the answer, and
// fields is raw XML, so a caller has to write special characters already escaped. Leaving an
// element out of fields stands for an agent that has no value for it.
Exchange GetAgent(const std::string& name, const std::string& fields) {
  return {"GET", "/agent/" + name, {}, std::nullopt, 200,
          "<ImportAgent><Name>" + name + "</Name>" + fields + "</ImportAgent>"};
}
// The answer that sends the command down its creation path when it comes first. The same answer
// after a creation is an ordinary failure, and then its message reaches the user.
Exchange Missing(const std::string& name) {
  return {"GET", "/agent/" + name, {}, std::nullopt, 404,
          "<Error><Code>NoSuchImportAgent</Code><Message>" + name +
              " does not exist</Message><RequestId>R1</RequestId></Error>"};
}
// The agent as the service holds it: endpoint e1, method m1, tunnel t1.
const std::string kAgent =
    "<AgentEndpoint>e1</AgentEndpoint><DeployMethod>m1</DeployMethod><TunnelId>t1</TunnelId>"
    "<Version>1.2.3</Version>";
// The new tunnel's id travels in a response header, not in the body. An empty id leaves the header
// out altogether, which is how the tests get a creation that succeeded but cannot be followed up.
Exchange CreateTunnel(const std::string& body, const std::string& id) {
  Exchange e{"POST", "/tunnel", {}, body, 200};
  if (!id.empty()) e.headers = {{"x-qbk-import-tunnel-id", id}};
  return e;
}
// The body holds the elements in the order AgentEndpoint, DeployMethod, Name, TunnelId, so callers
// pass fields already in that order.
Exchange CreateAgent(const std::string& fields) {
  return {"POST", "/agent", {}, "<ImportAgent>" + fields + "</ImportAgent>"};
}
// With no tunnel settings requested, the body still carries an empty TunnelQos element. The id
// t-new from this answer reappears as TunnelId in the agent creation below, which ties the two
// requests together.
const Exchange kNewTunnel =
    CreateTunnel("<ImportTunnel><TunnelQos></TunnelQos></ImportTunnel>", "t-new");
const Exchange kNewAgent = CreateAgent(
    "<AgentEndpoint>e1</AgentEndpoint><DeployMethod>m1</DeployMethod><Name>ag1</Name>"
    "<TunnelId>t-new</TunnelId>");

// Puts the command and the agent name ag1 before the flags. Runs that need another name spell out
// their whole command line instead.
std::vector<std::string> Args(std::vector<std::string> flags) {
  std::vector<std::string> args = {"deploy-agent", "ag1"};
  args.insert(args.end(), flags.begin(), flags.end());
  return args;
}

// An existing agent is read twice: the first answer is checked against the flags, the second fills
// the command line. The case lacking the requested values shows the difference: the first answer
// has no tunnel, so t9 conflicts with nothing, yet -t prints t1 from the second. Its missing
// version gives an empty value, hence two spaces after -v, while endpoint and method fall back to
// the requested e9 and m9.
TEST(DeployAgent, PrintsTheDeployCommand) {
  // The agent as read back once it has been created on tunnel t-new. Just the answer text is kept,
  // to be put into another exchange by the helper below.
  const std::string made =
      GetAgent("ag1", "<AgentEndpoint>e1</AgentEndpoint><DeployMethod>m1</DeployMethod>"
                      "<TunnelId>t-new</TunnelId><Version>1.2.3</Version>")
          .answer;
  // Takes the exchange by value, so the caller gets a changed copy and the original stays as it
  // was.
  auto with = [](Exchange e, const std::string& answer) {
    e.answer = answer;
    return e;
  };
  // The tail has a fixed order whatever the order of the flags: -t -u -i -k -n -v -e -f, then the
  // limits as -c -b -d -m. The limits case passes them as memory, log, bandwidth, CPU, the reverse
  // of how they are printed. A limit that was not given leaves no option behind.
  struct Case {
    std::string what;
    std::vector<std::string> flags;
    std::vector<Exchange> exchanges;
    std::string tail;  // the line after the region
  } cases[] = {
      {"existing agent matching every requested value",
       {"--agent-endpoint", "e1", "--deploy-method", "m1", "--tunnel-id", "t1"},
       {GetAgent("ag1", kAgent), GetAgent("ag1", kAgent)},
       " -t t1 -u 1234 -i AK -k SK -n ag1 -v 1.2.3 -e e1 -f m1"},
      // Endpoint and method not requested: the agent's own, so the script gets them.
      {"existing agent, nothing requested",
       {},
       {GetAgent("ag1", kAgent), GetAgent("ag1", kAgent)},
       " -t t1 -u 1234 -i AK -k SK -n ag1 -v 1.2.3 -e e1 -f m1"},
      {"existing agent lacking the requested values",
       {"--agent-endpoint", "e9", "--deploy-method", "m9", "--tunnel-id", "t9"},
       {GetAgent("ag1", ""), GetAgent("ag1", "<TunnelId>t1</TunnelId>")},
       " -t t1 -u 1234 -i AK -k SK -n ag1 -v  -e e9 -f m9"},
      {"missing agent, forced: a new tunnel, then the agent on it",
       {"--agent-endpoint", "e1", "--deploy-method", "m1", "--force"},
       {Missing("ag1"), kNewTunnel, kNewAgent, with(GetAgent("ag1", ""), made)},
       " -t t-new -u 1234 -i AK -k SK -n ag1 -v 1.2.3 -e e1 -f m1"},
      {"missing agent, forced, the tunnel's settings from flags and file",
       {"--agent-endpoint", "e1", "--deploy-method", "m1", "--force", "--tags", "tg",
        "--max-qps", "7"},
       {Missing("ag1"),
        CreateTunnel("<ImportTunnel><Tags>tg</Tags><TunnelQos><MaxQps>7</MaxQps></TunnelQos>"
                     "</ImportTunnel>",
                     "t-new"),
        kNewAgent, with(GetAgent("ag1", ""), made)},
       " -t t-new -u 1234 -i AK -k SK -n ag1 -v 1.2.3 -e e1 -f m1"},
      {"missing agent, forced, on a given tunnel",
       {"--agent-endpoint", "e1", "--deploy-method", "m1", "--force", "--tunnel-id", "t9"},
       {Missing("ag1"),
        {"GET", "/tunnel/t9", {}, std::nullopt, 200, "<ImportTunnel><TunnelId>t9</TunnelId>"
                                                      "</ImportTunnel>"},
        CreateAgent("<AgentEndpoint>e1</AgentEndpoint><DeployMethod>m1</DeployMethod>"
                    "<Name>ag1</Name><TunnelId>t9</TunnelId>"),
        GetAgent("ag1", "<TunnelId>t9</TunnelId><Version>2</Version>")},
       " -t t9 -u 1234 -i AK -k SK -n ag1 -v 2 -e e1 -f m1"},
      {"the script's limits, in their order",
       {"--memory-size-limit", "8589934592", "--log-size-limit", "4294967296",
        "--agent-max-bandwidth-limit", "83886080", "--cpu-count-limit", "4"},
       {GetAgent("ag1", kAgent), GetAgent("ag1", kAgent)},
       " -t t1 -u 1234 -i AK -k SK -n ag1 -v 1.2.3 -e e1 -f m1 -c 4 -b 83886080 -d 4294967296 "
       "-m 8589934592"},
      {"one limit",
       {"--agent-max-bandwidth-limit", "536870912000"},
       {GetAgent("ag1", kAgent), GetAgent("ag1", kAgent)},
       " -t t1 -u 1234 -i AK -k SK -n ag1 -v 1.2.3 -e e1 -f m1 -b 536870912000"},
  };
  // Each case runs the command from the start against its own exchanges, and the trace names the
  // case when a check fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = RunCommand(Args(c.flags), c.exchanges);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(run.out.starts_with("{\n")) << "nothing is asked: " << run.out;
    EXPECT_EQ(Member(run.envelope, "StatusCode"), "200");
    // Compares the whole line, so an extra option or a changed space fails too. The envelope is
    // parsed here, which would hide how the text was escaped; that is why the raw output is
    // searched as well.
    EXPECT_EQ(Member(run.envelope, "Data.DeployCmd"), kHead + c.tail);
    // Printed as it is to be pasted: "&&", not its JSON escape.
    EXPECT_NE(run.out.find("\"DeployCmd\": \"wget "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(".sh && chmod 755 "), std::string::npos) << run.out;
  }
}

// Values made of plain characters, such as t1 and 1234, stay bare, and the others go into single
// quotes, where the shell expands nothing. This covers values from the service as well as from
// flags: the version with a space and a newline comes from the agent's answer.
TEST(DeployAgent, ValuesThatTheShellWouldReadAreQuoted) {
  // The first answer holds the endpoint with &amp;amp; in XML, which must decode to a plain
  // ampersand to match the flag, or the run would end as a conflict. The second answer has neither
  // endpoint nor method, so the printed ones come from the flags. Here -k and -i are the command's
  // own flags and replace the recorded key pair AK/SK.
  auto run = RunCommand(
      {"deploy-agent", "my agent", "-k", "S$K`x`", "-i", "A;K", "--agent-endpoint",
       "http://h:1/p&q", "--deploy-method", "it's", "--tunnel-id", "t1"},
      {GetAgent("my agent",
                "<AgentEndpoint>http://h:1/p&amp;q</AgentEndpoint><DeployMethod>it's"
                "</DeployMethod><TunnelId>t1</TunnelId><Version>1 2\n3</Version>"),
       GetAgent("my agent", "<TunnelId>t1</TunnelId><Version>1 2\n3</Version>")});
  EXPECT_EQ(run.status, 0) << run.out;
  // A single quote cannot stand inside single quotes. For it's the quoting is closed after it, a
  // backslash-escaped quote is added, and the quoting is opened again for the s.
  EXPECT_EQ(Member(run.envelope, "Data.DeployCmd"),
            kHead +
                " -t t1 -u 1234 -i 'A;K' -k 'S$K`x`' -n 'my agent' -v '1 2\n3' "
                "-e 'http://h:1/p&q' -f 'it'\\''s'");
}

// The line runs what it downloads: a script from elsewhere than https is only
// fetched with a digest to check it against, and a digest given is checked
// before the script runs. Settings that do not hold send nothing.
TEST(DeployAgent, TheDownloadedScriptIsVouchedFor) {
  // Given in upper case, while the expected lines hold 64 lower-case letters: the digest is
  // accepted in either case and printed in lower case.
  const std::string digest(64, 'A');
  // In the printed line the digest and file name, two spaces apart, form the list entry that
  // sha256sum -c reads. Because the steps are joined by &&, a mismatch stops the line before chmod
  // and before the script runs. The last two cases separate the digest's rules: abc is too short,
  // and 63 letters followed by g has the right length but a character that is not hexadecimal.
  struct Case {
    std::map<std::string, std::string> env;
    std::string head;  // of the printed line, up to the script's options; "" for a failure
    // A part of the error message; empty when the run is to succeed. It also decides below whether
    // exchanges are recorded.
    std::string failure;
  } cases[] = {
      {{{"XFR_AGENT_DEPLOY_SCRIPT_SHA256", digest}},
       "wget https://cdn.kestrelcloud.com/xfr/agent/corvid_import_agent_deploy.sh -O "
       "corvid_import_agent_deploy.sh && echo '" + std::string(64, 'a') +
           "  corvid_import_agent_deploy.sh' | sha256sum -c - && chmod 755 "
           "corvid_import_agent_deploy.sh && ./corvid_import_agent_deploy.sh -r cn-test"},
      {{{"XFR_AGENT_DEPLOY_SCRIPT_URL", "http://mirror.lan/d.sh"},
        {"XFR_AGENT_DEPLOY_SCRIPT_SHA256", digest}},
       "wget http://mirror.lan/d.sh -O corvid_import_agent_deploy.sh && echo '" +
           std::string(64, 'a') + "  corvid_import_agent_deploy.sh' | sha256sum -c - && "},
      {{{"XFR_AGENT_DEPLOY_SCRIPT_URL", "http://mirror.lan/d.sh"}},
       "",
       "XFR_AGENT_DEPLOY_SCRIPT_URL must be an https:// address unless "
       "XFR_AGENT_DEPLOY_SCRIPT_SHA256 gives the script's digest"},
      {{{"XFR_AGENT_DEPLOY_SCRIPT_SHA256", "abc"}}, "", "must be the 64 hexadecimal digits"},
      {{{"XFR_AGENT_DEPLOY_SCRIPT_SHA256", std::string(63, 'a') + "g"}},
       "",
       "must be the 64 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.head + c.failure);
    // Handed to RunCommand to change the context before the command runs, so the process's real
    // environment is left alone.
    auto with_env = [&](cli::RunContext& ctx) {
      // The previous lookup is copied into the new one before the assignment. Reading ctx.getenv
      // inside the lambda instead would make it call itself without end. Names that the case does
      // not set still go to the previous lookup.
      ctx.getenv = [outer = ctx.getenv, env = c.env](const std::string& k) {
        auto it = env.find(k);
        return it != env.end() ? std::optional<std::string>(it->second) : outer(k);
      };
    };
    std::vector<Exchange> exchanges;
    // A failing setting gets no exchanges, since the settings are checked before the first
    // request. A good one needs both reads of the existing agent.
    if (c.failure.empty()) exchanges = {GetAgent("ag1", kAgent), GetAgent("ag1", kAgent)};
    auto run = RunCommand(Args({}), exchanges, "", with_env);
    if (c.failure.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
      // Only the beginning is compared: the mirror case stops right after the digest check, and
      // the script's options are covered by the other tests.
      EXPECT_TRUE(Member(run.envelope, "Data.DeployCmd").starts_with(c.head)) << run.out;
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(Member(run.envelope, "ErrorCode"), "InvalidArgument");
      EXPECT_NE(Member(run.envelope, "ErrorMsg").find(c.failure), std::string::npos) << run.out;
    }
  }
}

// The checks run in the order endpoint, method, tunnel, and the first difference is the one
// reported. With all three different the message names the endpoint; with the endpoint not
// requested, the method; with the endpoint equal to e1, the tunnel.
TEST(DeployAgent, AnExistingAgentThatDiffersFails) {
  const std::string endpoint =
      "the agent already exists and the --agent-endpoint e1 conflicts with the specified "
      "--agent-endpoint e2, please check";
  const std::string method =
      "the agent already exists and the --deploy-method m1 conflicts with the specified "
      "--deploy-method m2, please check";
  const std::string tunnel =
      "the agent already exists and the associated tunnel t1 conflicts with the specified tunnel "
      "t2, please check";
  struct Case {
    std::vector<std::string> flags;
    std::string message;
  } cases[] = {
      {{"--agent-endpoint", "e2", "--deploy-method", "m2", "--tunnel-id", "t2"}, endpoint},
      {{"--deploy-method", "m2", "--tunnel-id", "t2"}, method},
      {{"--agent-endpoint", "e1", "--tunnel-id", "t2"}, tunnel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // One lookup is recorded, not two: a conflict ends the run before the agent is read again for
    // the command line.
    auto run = RunCommand(Args(c.flags), {GetAgent("ag1", kAgent)});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), "DeployAgentErr");
    EXPECT_EQ(Member(run.envelope, "ErrorMsg"), c.message);
  }
}

// Without --force each creation has its own question, and the second is asked only after the
// tunnel exists. Spaces and tabs around the answer are ignored, but case and length count: Y and
// yes are invalid input, not consent. A plain n is a cancellation with its own code, distinct from
// an invalid answer.
TEST(DeployAgent, AsksBeforeCreatingAndStopsOnAnythingButY) {
  const std::vector<std::string> flags = {"--agent-endpoint", "e1", "--deploy-method", "m1"};
  // The read after both creations, which supplies the tunnel and version for the printed line.
  const Exchange after = GetAgent("ag1", "<TunnelId>t-new</TunnelId><Version>1</Version>");
  // The recorded exchanges show how far a run gets. For n the list is empty, as no tunnel is
  // created; for y followed by n it holds the tunnel creation alone. In the last case the input
  // ends after one y, so the second question meets closed input and fails as invalid, with the
  // tunnel already made.
  struct Case {
    std::string input;
    std::vector<Exchange> exchanges;  // after the first GetAgent
    std::string asked;                // the prompts printed before the envelope
    std::string code;                 // "" for success
    std::string message;
  } cases[] = {
      {"y\ny\n", {kNewTunnel, kNewAgent, after}, kTunnelPrompt + kAgentPrompt, "", ""},
      {" y \n\ty\n", {kNewTunnel, kNewAgent, after}, kTunnelPrompt + kAgentPrompt, "", ""},
      {"n\n", {}, kTunnelPrompt, "CancelOperation", "cancel the create tunnel operation"},
      {"y\nn\n", {kNewTunnel}, kTunnelPrompt + kAgentPrompt, "CancelOperation",
       "cancel the create agent operation"},
      {"Y\n", {}, kTunnelPrompt, "InvalidInput", "please input y or n"},
      {"yes\n", {}, kTunnelPrompt, "InvalidInput", "please input y or n"},
      {"\n", {}, kTunnelPrompt, "InvalidInput", "please input y or n"},
      {"", {}, kTunnelPrompt, "InvalidInput", "please input y or n"},  // input closed
      {"y\n", {kNewTunnel}, kTunnelPrompt + kAgentPrompt, "InvalidInput", "please input y or n"},
  };
  for (const auto& c : cases) {
    // PrintToString shows newlines and tabs as escapes, so cases that differ only in white space
    // can be told apart in the trace.
    SCOPED_TRACE("answers " + ::testing::PrintToString(c.input));
    // The agent is missing in every case, which is what leads to the questions.
    std::vector<Exchange> exchanges = {Missing("ag1")};
    exchanges.insert(exchanges.end(), c.exchanges.begin(), c.exchanges.end());
    auto run = RunCommand(Args(flags), exchanges, c.input);
    // The envelope must follow the expected questions directly, so a question too many or too few
    // fails here.
    EXPECT_TRUE(run.out.starts_with(c.asked + "{\n")) << run.out;
    if (c.code.empty()) {
      EXPECT_EQ(run.status, 0) << run.out;
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(Member(run.envelope, "ErrorCode"), c.code);
      EXPECT_EQ(Member(run.envelope, "ErrorMsg"), c.message);
    }
  }
  // With a given tunnel only the agent is asked for.
  std::vector<std::string> on_tunnel = flags;
  // The given tunnel is looked up instead of being created, so there is no tunnel question and the
  // single n answers the one about the agent.
  on_tunnel.insert(on_tunnel.end(), {"--tunnel-id", "t9"});
  auto run = RunCommand(Args(on_tunnel),
                        {Missing("ag1"), {"GET", "/tunnel/t9", {}, std::nullopt, 200,
                                          "<ImportTunnel></ImportTunnel>"}},
                        "n\n");
  // The tunnel's answer carries no TunnelId, yet the run gets as far as the agent question: it is
  // enough that the lookup succeeded.
  EXPECT_TRUE(run.out.starts_with(kAgentPrompt + "{\n")) << run.out;
  EXPECT_EQ(Member(run.envelope, "ErrorMsg"), "cancel the create agent operation");
}

// An error the service describes keeps its own code and message, as with AccessDenied. When the
// answer itself is unusable, because it is unreadable, empty or without the id header, the command
// reports its own GetAgentErr or CreateTunnelErr. A missing agent leads to a creation on the first
// lookup only; on the one after the creation it is an error.
TEST(DeployAgent, FailingCallsStopTheRun) {
  const std::vector<std::string> forced = {"--agent-endpoint", "e1", "--deploy-method", "m1",
                                           "--force"};
  // Holds complete command lines, unlike the tables that hold flags, because one case uses a
  // different agent name.
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<Exchange> exchanges;
    std::string code;
    // Searched for within the message, so wording around it may change without breaking the case.
    std::string message_part;
  } cases[] = {
      {"agent answer unreadable", Args(forced),
       {{"GET", "/agent/ag1", {}, std::nullopt, 200, kGarbage}}, "GetAgentErr",
       "malformed answer"},
      {"agent refused for another reason", Args(forced),
       {{"GET", "/agent/ag1", {}, std::nullopt, 403,
         "<Error><Code>AccessDenied</Code><Message>no</Message></Error>"}},
       "AccessDenied", "no"},
      // Never sent, so never mistaken for a missing agent.
      {"a name that is no path segment", {"deploy-agent", "NoSuchImportAgent/x", "--force"}, {},
       "InvalidArgument", "NoSuchImportAgent/x"},
      {"given tunnel unknown", Args({"--force", "--tunnel-id", "t9"}),
       {Missing("ag1"),
        {"GET", "/tunnel/t9", {}, std::nullopt, 404,
         "<Error><Code>NoSuchImportTunnel</Code><Message>t9 does not exist</Message></Error>"}},
       "NoSuchImportTunnel", "t9 does not exist"},
      {"tunnel answer without its id", Args(forced),
       {Missing("ag1"), CreateTunnel("<ImportTunnel><TunnelQos></TunnelQos></ImportTunnel>", "")},
       "CreateTunnelErr", "x-qbk-import-tunnel-id"},
      {"tunnel refused", Args(forced),
       {Missing("ag1"),
        {"POST", "/tunnel", {}, "<ImportTunnel><TunnelQos></TunnelQos></ImportTunnel>", 400,
         "<Error><Code>InvalidArgument</Code><Message>bad qos</Message></Error>"}},
       "InvalidArgument", "bad qos"},
      {"agent refused", Args(forced),
       {Missing("ag1"), kNewTunnel,
        {"POST", "/agent", {}, kNewAgent.body, 409,
         "<Error><Code>ImportAgentAlreadyExist</Code><Message>raced</Message></Error>"}},
       "ImportAgentAlreadyExist", "raced"},
      {"agent gone after its creation", Args(forced),
       {Missing("ag1"), kNewTunnel, kNewAgent, Missing("ag1")}, "NoSuchImportAgent",
       "ag1 does not exist"},
      {"empty agent answer after the creation", Args(forced),
       {Missing("ag1"), kNewTunnel, kNewAgent,
        {"GET", "/agent/ag1", {}, std::nullopt, 200, ""}},
       "GetAgentErr", "the answer of GetAgent is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = RunCommand(c.args, c.exchanges);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), c.code) << run.out;
    // The code is compared whole, the message by part, since some messages come from the service
    // and others from the command.
    EXPECT_NE(Member(run.envelope, "ErrorMsg").find(c.message_part), std::string::npos)
        << run.out;
  }
}

// A failed run does not undo what it created, so it names each thing left behind, the tunnel
// before the agent. A tunnel the user gave is not listed, because this run did not create it.
// These lines go to standard error, which keeps standard output to the questions and the envelope.
TEST(DeployAgent, AFailureAfterACreationSaysWhatIsLeftInPlace) {
  const std::vector<std::string> flags = {"--agent-endpoint", "e1", "--deploy-method", "m1"};
  std::vector<std::string> forced = flags;
  forced.push_back("--force");
  std::vector<std::string> on_tunnel = forced;
  // Built on the forced flags, so this run asks nothing and has an agent creation as its one
  // change.
  on_tunnel.insert(on_tunnel.end(), {"--tunnel-id", "t9"});
  const std::string tunnel_left = "xfrutil: created tunnel t-new and left it in place\n";
  const std::string agent_left = "xfrutil: created agent ag1 and left it in place\n";
  // Expects the same request body as the successful creation but answers with a refusal, so the
  // tunnel is the only thing left in place.
  const Exchange refused_agent{"POST", "/agent", {}, kNewAgent.body, 403,
                               "<Error><Code>AccessDenied</Code><Message>no</Message></Error>"};
  const Exchange gone = Missing("ag1");
  // Expected text is kept apart from the envelope: before_envelope lists what comes ahead of it,
  // and the envelope itself is taken from a second run.
  struct Case {
    std::string what;
    std::vector<std::string> flags;
    std::string input;
    std::vector<Exchange> exchanges;  // after the first GetAgent
    std::string before_envelope;      // questions and lines, in the order written
    std::string code;
  } cases[] = {
      {"agent declined", flags, "y\nn\n", {kNewTunnel},
       kTunnelPrompt + kAgentPrompt + tunnel_left, "CancelOperation"},
      {"agent answer invalid", flags, "y\nyes\n", {kNewTunnel},
       kTunnelPrompt + kAgentPrompt + tunnel_left, "InvalidInput"},
      {"agent refused", forced, "", {kNewTunnel, refused_agent}, tunnel_left, "AccessDenied"},
      {"tunnel answer without its id", forced, "",
       {CreateTunnel("<ImportTunnel><TunnelQos></TunnelQos></ImportTunnel>", "")},
       "xfrutil: created a tunnel (the service's answer named no id) and left it in place\n",
       "CreateTunnelErr"},
      {"agent gone after its creation", forced, "", {kNewTunnel, kNewAgent, gone},
       tunnel_left + agent_left, "NoSuchImportAgent"},
      {"empty agent answer after the creation", forced, "",
       {kNewTunnel, kNewAgent, {"GET", "/agent/ag1", {}, std::nullopt, 200, ""}},
       tunnel_left + agent_left, "GetAgentErr"},
      {"on a given tunnel, agent gone after its creation", on_tunnel, "",
       {{"GET", "/tunnel/t9", {}, std::nullopt, 200, "<ImportTunnel></ImportTunnel>"},
        CreateAgent("<AgentEndpoint>e1</AgentEndpoint><DeployMethod>m1</DeployMethod>"
                    "<Name>ag1</Name><TunnelId>t9</TunnelId>"),
        gone},
       agent_left, "NoSuchImportAgent"},
      // Nothing created: nothing to say.
      {"tunnel refused", forced, "",
       {{"POST", "/tunnel", {}, kNewTunnel.body, 400,
         "<Error><Code>InvalidArgument</Code><Message>bad qos</Message></Error>"}},
       "", "InvalidArgument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same list serves both runs below, so they differ only in where standard error goes.
    std::vector<Exchange> exchanges = {Missing("ag1")};
    exchanges.insert(exchanges.end(), c.exchanges.begin(), c.exchanges.end());
    // Standard error written into standard output's stream shows the order.
    auto shared = RunCommand(Args(c.flags), exchanges, c.input,
                             [](cli::RunContext& ctx) { ctx.err = ctx.out; });
    EXPECT_EQ(shared.status, 1);
    EXPECT_EQ(Member(shared.envelope, "ErrorCode"), c.code) << shared.out;
    // The envelope is the one a run that keeps quiet prints.
    auto quiet = RunCommand(Args(c.flags), exchanges, c.input);
    // Each case with input answers both questions, so any input at all means both were printed.
    // Forced runs have no input and print none.
    const std::string asked = c.input.empty() ? "" : kTunnelPrompt + kAgentPrompt;
    // An assertion that ends the test, because the substr below relies on this prefix; on shorter
    // output it would throw. It also shows that the lines about things left in place are absent
    // from standard output.
    ASSERT_TRUE(quiet.out.starts_with(asked + "{\n  \"Code\": \"fail\"")) << quiet.out;
    // Drops the questions from the quiet run and puts the expected text in front of its envelope.
    // For the declined agent that gives both questions, the line about t-new, then the envelope,
    // which proves the line is written after the questions and before the envelope.
    EXPECT_EQ(shared.out, c.before_envelope + quiet.out.substr(asked.size()));
  }
}

}  // namespace
}  // namespace xfr::commands
