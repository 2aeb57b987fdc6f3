// retry-job: the names it generates, and the command through the real parser,
// pre-run, run step and envelope against recorded service exchanges.
#include "commands/retry_job.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/recorded_service.h"
#include "support/value_path.h"

namespace xfr::commands {
namespace {

// Repeats a byte string, which the fill constructor of std::string can't do for characters of more
// than one byte.
std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

using testing::Exchange;
using testing::Member;
using testing::RunCommand;

const absl::Time kNow = absl::FromUnixSeconds(1719419400);  // 2024-06-26T16:30:00Z
const absl::TimeZone kUtc = absl::UTCTimeZone();
// The two zones lie on either side of UTC so that one instant falls on different local dates: in
// kEast kNow is already June 27. A suffix read in the wrong zone would then be judged hours too
// late or too early.
const absl::TimeZone kEast = absl::FixedTimeZone(8 * 3600);   // local 2024-06-27 00:30:00
const absl::TimeZone kWest = absl::FixedTimeZone(-5 * 3600);  // local 2024-06-26 11:30:00

// A suffix goes only if it has the exact shape "-retry-", eight digits, a hyphen and six digits,
// names a real date and time, and does not lie after `now` when read in the given zone. With any
// of these unmet the name must come back unchanged, since such an ending may be part of the user's
// own name.
TEST(RetryNames, RemoveLastRetrySuffix) {
  struct Case {
    std::string name;
    // The zone in which the suffix is read. In kWest "20240626-113000" is exactly now and is
    // removed, while "20240626-113001" is one second ahead and stays.
    absl::TimeZone zone;
    std::string want;
  } cases[] = {
      {"job-retry-20240101-120000", kUtc, "job"},
      {"job-retry-20240626-163000", kUtc, "job"},  // written this very second
      {"job-retry-20241301-120000", kUtc, "job-retry-20241301-120000"},  // month 13
      {"job-retry-20240101-240000", kUtc, "job-retry-20240101-240000"},  // hour 24
      {"job-retry-20240230-120000", kUtc, "job-retry-20240230-120000"},  // February 30
      {"job-retry-20240626-163001", kUtc, "job-retry-20240626-163001"},  // a second ahead
      {"job", kUtc, "job"},
      {"", kUtc, ""},
      {"job-retry-2024010-1200000", kUtc, "job-retry-2024010-1200000"},
      {"job_retry-20240101-120000", kUtc, "job_retry-20240101-120000"},
      {"job-retry-20240101-12000a", kUtc, "job-retry-20240101-12000a"},
      {"-retry-20240101-120000", kUtc, ""},
      // Only the last suffix goes.
      {"a-retry-20240101-120000-retry-20240102-120000", kUtc, "a-retry-20240101-120000"},
      // A suffix just written in local time is past in every zone, though read
      // as UTC it would lie eight hours ahead east of UTC.
      {"job-retry-20240627-003000", kEast, "job"},
      {"job-retry-20240627-002959", kEast, "job"},
      {"job-retry-20240627-003001", kEast, "job-retry-20240627-003001"},
      {"job-retry-20240626-113000", kWest, "job"},
      {"job-retry-20240626-113001", kWest, "job-retry-20240626-113001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RemoveLastRetrySuffix(c.name, kNow, c.zone), c.want)
        << c.name << " in " << c.zone.name();
  }
}

// The suffix "-retry-" plus a 15-byte stamp takes 22 bytes, so a base cut to 41 bytes gives a name
// of at most 63. The old suffix is removed before the cut: fifty letters with an old suffix keep
// 41 letters and get one new suffix.
TEST(RetryNames, OneSuffixAndTruncationTo41Bytes) {
  EXPECT_EQ(RetryTimestamp(kNow, kUtc), "20240626-163000");
  EXPECT_EQ(RetryTimestamp(kNow, kEast), "20240627-003000");
  const std::string stamp = "20240626-163000";
  const std::string fifty(50, 'n');
  struct Case {
    std::string base;
    // Without truncation the base is kept whole and the length isn't limited: fifty letters give a
    // name of 72 bytes. With it the base may come out shorter than 41 bytes, because a character
    // is dropped whole. Thirty 2-byte characters are cut to twenty, 40 bytes, and 3-byte ones to
    // thirteen, 39 bytes.
    bool truncate;
    std::string want;
  } cases[] = {
      {"job", false, "job-retry-" + stamp},
      {"job", true, "job-retry-" + stamp},
      {"job-retry-20240101-120000", false, "job-retry-" + stamp},  // replaced, not stacked
      {fifty, false, fifty + "-retry-" + stamp},
      {fifty, true, std::string(41, 'n') + "-retry-" + stamp},
      {std::string(41, 'n'), true, std::string(41, 'n') + "-retry-" + stamp},
      {fifty + "-retry-20240101-120000", true, std::string(41, 'n') + "-retry-" + stamp},
      // Cut where a character ends, for each width of UTF-8: the 41st byte
      // falls inside a 2-, 3- and 4-byte character.
      {Repeat("\xc3\xa9", 30), true, Repeat("\xc3\xa9", 20) + "-retry-" + stamp},
      {Repeat("\xe2\x82\xac", 20), true, Repeat("\xe2\x82\xac", 13) + "-retry-" + stamp},
      {Repeat("\xf0\x9f\x98\x80", 15), true, Repeat("\xf0\x9f\x98\x80", 10) + "-retry-" + stamp},
      {std::string(40, 'n') + "\xc3\xa9xyz", true, std::string(40, 'n') + "-retry-" + stamp},
      // A combining mark stays with its letter: both go when the cut falls
      // inside the mark, both stay when it falls after it.
      {std::string(39, 'n') + "e\xcc\x81xyz", true, std::string(39, 'n') + "-retry-" + stamp},
      {std::string(38, 'n') + "e\xcc\x81xyz", true,
       std::string(38, 'n') + "e\xcc\x81-retry-" + stamp},
      {std::string(37, 'n') + "e\xcc\x81\xcc\x82xyz", true, std::string(37, 'n') + "-retry-" + stamp},
  };
  for (const auto& c : cases) {
    const std::string got = GetRetrySrcAddrOrJobName(c.base, stamp, c.truncate, kNow, kUtc);
    EXPECT_EQ(got, c.want) << c.base << (c.truncate ? " truncated" : "");
    // The limit counts bytes, not characters, and applies to truncated names alone.
    if (c.truncate) {
      EXPECT_LE(got.size(), 63u);
    }
  }
}

// The first try has no ending; later ones append "-" and the try number after the stamp. When
// truncating, the base shrinks by the length of that ending so that the total stays at 63: "-2"
// leaves 41 - 2 = 39 bytes and "-10" leaves 38. A base that already fits, such as 39 letters at
// try 2, is not cut further.
TEST(RetryNames, ATakenNameEndsInTheTryNumberAndStillFits) {
  const std::string stamp = "20240626-163000";
  const std::string fifty(50, 'n');
  struct Case {
    std::string base;
    bool truncate;
    // Counts from 1, and 1 means the plain name. An old suffix on the base is still replaced at
    // later tries, so the number follows the new stamp.
    int try_number;
    std::string want;
  } cases[] = {
      {"job", false, 1, "job-retry-" + stamp},
      {"job", false, 2, "job-retry-" + stamp + "-2"},
      {"job", true, 10, "job-retry-" + stamp + "-10"},
      {"job-retry-20240101-120000", false, 3, "job-retry-" + stamp + "-3"},
      {fifty, false, 2, fifty + "-retry-" + stamp + "-2"},
      // The base gives up the bytes of the ending.
      {fifty, true, 2, std::string(39, 'n') + "-retry-" + stamp + "-2"},
      {fifty, true, 10, std::string(38, 'n') + "-retry-" + stamp + "-10"},
      {std::string(39, 'n'), true, 2, std::string(39, 'n') + "-retry-" + stamp + "-2"},
      {std::string(40, 'n'), true, 2, std::string(39, 'n') + "-retry-" + stamp + "-2"},
  };
  for (const auto& c : cases) {
    const std::string got =
        GetRetrySrcAddrOrJobName(c.base, stamp, c.truncate, kNow, kUtc, c.try_number);
    EXPECT_EQ(got, c.want) << c.base << " try " << c.try_number;
    if (c.truncate) {
      EXPECT_LE(got.size(), 63u);
    }
  }
}

// ---- the command ----------------------------------------------------------------

const std::string kGarbage = "<html><body>please log in</body></html>";
const std::string kStamp = "20240626-163000";  // the recorded runs' clock, in UTC

// The exchange builders fill in method, path, query, body, status and answer, in that order. A GET
// has no body, given as nullopt. `fields` is the XML that follows the name, so each test states
// just the elements its check depends on.
Exchange Job(const std::string& name, const std::string& fields, int status = 200) {
  return {"GET", "/job/" + name, {}, std::nullopt, status,
          "<ImportJob><Name>" + name + "</Name>" + fields + "</ImportJob>"};
}
Exchange Address(const std::string& name, const std::string& detail) {
  return {"GET", "/address/" + name, {}, std::nullopt, 200,
          "<ImportAddress><Name>" + name + "</Name><AddressDetail>" + detail +
              "</AddressDetail></ImportAddress>"};
}
// One page of the listing of a job's retry children. The marker is empty for the first page, and
// `tail` carries the paging elements: a page with neither NextMarker nor Truncated ends the
// listing.
Exchange Children(const std::string& parent, const std::string& marker,
                  const std::vector<std::string>& names, const std::string& tail = "") {
  std::string answer = "<ImportJobList>";
  for (const auto& n : names) answer += "<ImportJob><Name>" + n + "</Name></ImportJob>";
  return {"GET", "/joblist", {{"marker", marker}, {"parentName", parent}}, std::nullopt, 200,
          answer + tail + "</ImportJobList>"};
}
// The history is asked for one entry only. An empty `entry` gives an empty list, which stands for
// a job without any run.
Exchange History(const std::string& job, const std::string& entry) {
  return {"GET", "/jobhistory/" + job, {{"count", "1"}, {"marker", ""}}, std::nullopt, 200,
          "<JobHistoryList>" + entry + "</JobHistoryList>"};
}
// A run with two failures, which is what makes a retry worthwhile. Its RuntimeId 3 has to agree
// with the runtimeId that Result expects in its query, since the command takes the run number from
// here to ask for the result.
Exchange FailedRun(const std::string& job) {
  return History(job, "<JobHistory><FailedCount>2</FailedCount><RuntimeId>3</RuntimeId>"
                      "</JobHistory>");
}
Exchange Result(const std::string& job, const std::string& fields) {
  return {"GET", "/job/" + job, {{"jobResult", ""}, {"runtimeId", "3"}}, std::nullopt, 200,
          "<ImportJobResult>" + fields + "</ImportJobResult>"};
}
// The inventory of the failed objects, as the service describes it.
const std::string kInventory =
    "<AddressType>inv</AddressType><InvAccessId>ia</InvAccessId><InvBucket>ib</InvBucket>"
    "<InvDomain>id</InvDomain><InvLocation>service</InvLocation><InvPath>inv/3/f.txt</InvPath>"
    "<InvRegionId>ir</InvRegionId>";
// Everything the command needs from a result before it may create: the Ready state, the inventory
// of failed objects and the job version. The inventory turns up again in the body of the new
// address and the version as ParentVersion of the new job.
Exchange ReadyResult(const std::string& job, const std::string& version) {
  return Result(job, "<ReadyRetry>Ready</ReadyRetry>" + kInventory + "<Version>" + version +
                         "</Version>");
}

// The root job A reads from address "src", a local directory.
const std::string kLocal = "<AddressType>local</AddressType><Prefix>data</Prefix>";
// The SrcAddress leads the pre-run to its second request, and the finished state is what the run
// step demands of the job it retries.
const std::string kFinished = "<SrcAddress>src</SrcAddress><Status>IMPORT_JOB_FINISHED</Status>";
// The two requests that come before the run step: the root job, then the address it reads from.
// The access secret rule is decided on `detail`, so tests of that rule vary this argument and
// leave the rest alone.
std::vector<Exchange> PreRun(const std::string& detail = kLocal) {
  return {Job("A", kFinished), Address("src", detail)};
}

// Everything the job that is retried carries; only the transfer settings
// reach the retry job.
const std::string kWaitJobSettings =
    "<Audit><LogMode>all</LogMode></Audit><CreateReport>true</CreateReport>"
    "<DestAddress>dst</DestAddress><FilterRule><KeyFilters><Includes><Regex>a.*</Regex>"
    "<Regex>b</Regex></Includes></KeyFilters></FilterRule>"
    "<ImportQos><MaxBandWidth>100</MaxBandWidth></ImportQos><OverwriteMode>never</OverwriteMode>"
    "<ScheduleRule><MaxScheduleCount>3</MaxScheduleCount></ScheduleRule>"
    "<Tags>t</Tags><TargetStorageClass>cold</TargetStorageClass><TransferMode>all</TransferMode>"
    "<WithStorageClass>true</WithStorageClass>";
// The address the retried run read: only its access settings are reused.
const std::string kWaitSource =
    "<AccessId>ak</AccessId><AddressType>local</AddressType><AgentList>ag1,ag2</AgentList>"
    "<Bucket>bk</Bucket><DataType>file</DataType><Domain>dm</Domain>"
    "<HdfsAuthConfig><UserName>u</UserName></HdfsAuthConfig><InvRole>ir0</InvRole>"
    "<Prefix>data</Prefix><RegionId>rg</RegionId><Role>rl</Role>";

// The request body expected for the retry address. It joins the access settings of kWaitSource
// with the inventory of kInventory and turns the type into "inv". DataType, HdfsAuthConfig and
// InvRole of the old address must not be there. The elements stand in alphabetical order, and
// AccessSecret is present even when empty.
std::string CreatedAddress(const std::string& name, const std::string& secret_element) {
  return "<ImportAddress><AddressDetail><AccessId>ak</AccessId>" + secret_element +
         "<AddressType>inv</AddressType><AgentList>ag1,ag2</AgentList><Bucket>bk</Bucket>"
         "<Domain>dm</Domain><InvAccessId>ia</InvAccessId><InvBucket>ib</InvBucket>"
         "<InvDomain>id</InvDomain><InvLocation>service</InvLocation>"
         "<InvPath>inv/3/f.txt</InvPath><InvRegionId>ir</InvRegionId><Prefix>data</Prefix>"
         "<RegionId>rg</RegionId><Role>rl</Role></AddressDetail><Name>" +
         name + "</Name></ImportAddress>";
}

// What follows the checks: the retry address and the retry job, made and started.
std::vector<Exchange> CreateAndStart(const std::string& wait, const std::string& wait_source,
                                     const std::string& version,
                                     const std::string& secret_element = "<AccessSecret></AccessSecret>") {
  // Both names come from the root job A and its source "src", whichever job is retried. A retry of
  // child C, which reads "src-retry-20240101-000000", still makes "src-retry-" and "A-retry-" with
  // the new stamp.
  const std::string address = "src-retry-" + kStamp;
  const std::string job = "A-retry-" + kStamp;
  // The retried job and its address supply the settings, and the root job is read again for the
  // names. The new address is then created and verified before the job that refers to it, and the
  // job is started last. Of kWaitJobSettings the new job must leave out ImportQos, ScheduleRule,
  // Tags, TargetStorageClass and WithStorageClass.
  return {
      Job(wait, "<SrcAddress>" + wait_source + "</SrcAddress>" + kWaitJobSettings),
      Address(wait_source, kWaitSource),
      Job("A", kFinished),
      {"POST", "/address", {}, CreatedAddress(address, secret_element)},
      {"GET", "/address/" + address, {{"verify", ""}}, std::nullopt, 200,
       "<VerifyAddressResponse><Status>available</Status></VerifyAddressResponse>"},
      {"POST", "/job", {},
       "<ImportJob><Audit><LogMode>all</LogMode></Audit><CreateReport>true</CreateReport>"
       "<DestAddress>dst</DestAddress><FilterRule><KeyFilters><Includes><Regex>a.*</Regex>"
       "<Regex>b</Regex></Includes></KeyFilters></FilterRule><Name>" +
           job + "</Name><OverwriteMode>never</OverwriteMode><ParentVersion>" + version +
           "</ParentVersion><SrcAddress>" + address +
           "</SrcAddress><TransferMode>all</TransferMode></ImportJob>"},
      {"PUT", "/job/" + job, {}, "<ImportJob><Status>IMPORT_JOB_LAUNCHING</Status></ImportJob>"},
  };
}

// Flattens groups of exchanges into one list. Their order is the order in which the command is
// expected to send the requests.
std::vector<Exchange> Join(std::initializer_list<std::vector<Exchange>> parts) {
  std::vector<Exchange> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The simplest full run: the root job has no retry child, so it is itself the job to retry, and
// WaitRetryJob and RootJob are the same. A is read three times on the way: in the pre-run, for its
// state and for its settings; then once more before the creations.
TEST(RetryJob, RetriesTheNamedJobWhenItHasNoRetryChild) {
  auto run = RunCommand(
      {"retry-job", "A"},
      Join({PreRun(),
            {Children("A", "", {}), Job("A", kFinished), FailedRun("A"), ReadyResult("A", "vA")},
            CreateAndStart("A", "src", "vA")}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Member(run.envelope, "StatusCode"), "200");
  EXPECT_EQ(Member(run.envelope, "Data"),
            R"({"RetryJob":"A-retry-20240626-163000","WaitRetryJob":"A","RootJob":"A"})");
}

// With the recursive flag the search goes down one child at a time until a job has none, and that
// job is retried. B's first page is empty but truncated, so stopping there would retry B and miss
// C. The checks, the version and the settings must then come from C, and the names from A.
TEST(RetryJob, WalksTheChainAndNamesTheRetryAfterTheRoot) {
  // A's child B, B's child C (listed on B's second page), C without a child.
  auto run = RunCommand(
      {"retry-job", "A", "--recursive-search-closest-parent"},
      Join({PreRun(),
            {Children("A", "", {"B"}),
             Children("B", "", {}, "<NextMarker>m1</NextMarker><Truncated>true</Truncated>"),
             Children("B", "m1", {"C"}, "<NextMarker></NextMarker>"), Children("C", "", {}),
             Job("C", kFinished), FailedRun("C"), ReadyResult("C", "vC")},
            CreateAndStart("C", "src-retry-20240101-000000", "vC")}));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(Member(run.envelope, "Data"),
            R"({"RetryJob":"A-retry-20240626-163000","WaitRetryJob":"C","RootJob":"A"})");
}

// The root job's source is of type oss, which requires a secret. The value given on the command
// line has to reach the AccessSecret element of the new address, where the runs without a flag
// send an empty one.
TEST(RetryJob, TheSecretGoesToTheNewAddress) {
  auto run = RunCommand(
      {"retry-job", "A", "--access-secret", "s3cr3t"},
      Join({PreRun("<AddressType>oss</AddressType>"),
            {Children("A", "", {}), Job("A", kFinished), FailedRun("A"), ReadyResult("A", "vA")},
            CreateAndStart("A", "src", "vA", "<AccessSecret>s3cr3t</AccessSecret>")}));
  EXPECT_EQ(run.status, 0) << run.out;
}

// The rule depends on the type of the root job's source. For qbk and qbkinv a non-empty Role makes
// the secret unnecessary; for local and localinv a secret is refused. An "inv" address is judged
// by its DataType, and one without a DataType requires the secret, as does a missing type. For oss
// a Role doesn't help. An empty value or the word "undefined" counts as no secret given.
TEST(RetryJob, AccessSecretRuleOfTheRootJobsSource) {
  struct Case {
    std::string detail;
    std::vector<std::string> flags;
    std::string code;  // "" when the pre-run lets the run step start
  } cases[] = {
      {"<AddressType>qbk</AddressType><Role>r</Role>", {}, ""},
      {"<AddressType>qbk</AddressType>", {}, "FlagRequired"},
      {"<AddressType>qbk</AddressType><Role></Role>", {}, "FlagRequired"},
      {"<AddressType>qbk</AddressType>", {"--access-secret", "s"}, ""},
      {"<AddressType>qbkinv</AddressType>", {}, "FlagRequired"},
      {"<AddressType>qbkinv</AddressType><Role>r</Role>", {}, ""},
      {"<AddressType>inv</AddressType><DataType>qbk</DataType><Role>r</Role>", {}, ""},
      {"<AddressType>inv</AddressType><DataType>qbk</DataType>", {}, "FlagRequired"},
      {"<AddressType>inv</AddressType><DataType>local</DataType>", {}, ""},
      {"<AddressType>inv</AddressType><DataType>local</DataType>", {"--access-secret", "s"},
       "FlagNotAllowed"},
      {"<AddressType>local</AddressType>", {"--access-secret", "s"}, "FlagNotAllowed"},
      {"<AddressType>local</AddressType>", {"--access-secret", ""}, ""},
      {"<AddressType>local</AddressType>", {"--access-secret", "undefined"}, ""},
      {"<AddressType>localinv</AddressType>", {}, ""},
      {"<AddressType>localinv</AddressType>", {"--access-secret", "s"}, "FlagNotAllowed"},
      {"<AddressType>inv</AddressType>", {}, "FlagRequired"},
      {"<AddressType>oss</AddressType><Role>r</Role>", {}, "FlagRequired"},
      {"<AddressType>oss</AddressType>", {"--access-secret", "s"}, ""},
      {"", {}, "FlagRequired"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"retry-job", "A"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    SCOPED_TRACE(c.detail + " " + ::testing::PrintToString(c.flags));
    // A case that is refused gets the two pre-run exchanges alone, so a request from the run step
    // would find nothing recorded for it.
    std::vector<Exchange> exchanges = PreRun(c.detail);
    // An unreadable first answer of the run step shows the pre-run let it start.
    if (c.code.empty())
      exchanges.push_back({"GET", "/joblist", {{"marker", ""}, {"parentName", "A"}},
                           std::nullopt, 200, kGarbage});
    auto run = RunCommand(args, exchanges);
    // Every case ends in failure, and the error code tells the two kinds apart: ListJobErr means
    // the pre-run accepted the flags and the child listing was reached, while a flag error means
    // it stopped earlier.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), c.code.empty() ? "ListJobErr" : c.code);
    if (c.code == "FlagRequired") {
      EXPECT_EQ(Member(run.envelope, "ErrorMsg"), "--access-secret is required");
    }
    if (c.code == "FlagNotAllowed") {
      EXPECT_EQ(Member(run.envelope, "ErrorMsg"), "--access-secret is not allowed in local");
    }
  }
}

// The rows follow the order of the checks, each one getting further than those before it. The
// first six fail in the pre-run; the others start with PreRun() and fail in the run step. The
// final row goes as far as creating the address, which then turns out unavailable, so that no job
// may be created for it.
TEST(RetryJob, EachCheckStopsBeforeAnythingIsCreated) {
  // The answer that lets a run pass the check for existing retry children, shared by the rows that
  // fail later.
  const Exchange no_child = Children("A", "", {});
  const std::string address = "src-retry-" + kStamp;
  struct Case {
    std::string what;
    std::vector<Exchange> exchanges;
    std::string code;
    // Empty means that the message isn't compared, since in several rows its wording comes from
    // the parser or the service. Three codes are an exception and are handled in the loop.
    std::string message;
  } cases[] = {
      {"root job unknown",
       {{"GET", "/job/A", {}, std::nullopt, 404,
         "<Error><Code>NoSuchImportJob</Code><Message>A does not exist</Message></Error>"}},
       "NoSuchImportJob", ""},
      {"root job answer unreadable", {{"GET", "/job/A", {}, std::nullopt, 200, kGarbage}},
       "GetJobErr", ""},
      {"root job without a source", {Job("A", "<Status>IMPORT_JOB_FINISHED</Status>")},
       "GetJobErr", "the service's answer carries no SrcAddress of job A"},
      {"source address unknown",
       {Job("A", kFinished),
        {"GET", "/address/src", {}, std::nullopt, 404,
         "<Error><Code>NoSuchImportAddress</Code><Message>gone</Message></Error>"}},
       "NoSuchImportAddress", ""},
      {"source address unreadable",
       {Job("A", kFinished), {"GET", "/address/src", {}, std::nullopt, 200, kGarbage}},
       "GetAddressErr", ""},
      {"source address without detail",
       {Job("A", kFinished),
        {"GET", "/address/src", {}, std::nullopt, 200, "<ImportAddress><Name>src</Name>"
                                                       "</ImportAddress>"}},
       "GetAddressErr", "the service's answer carries no AddressDetail of address src"},
      {"child listing unreadable",
       Join({PreRun(), {{"GET", "/joblist", {{"marker", ""}, {"parentName", "A"}}, std::nullopt,
                         200, kGarbage}}}),
       "ListJobErr", ""},
      {"a retry child exists", Join({PreRun(), {Children("A", "", {"B", "B2"})}}), "RetryJobErr",
       "retrying is not allowed if a retry child job already exists, but there is currently 2"},
      {"interrupted",
       Join({PreRun(), {no_child, Job("A", "<Status>IMPORT_JOB_INTERRUPTED</Status>")}}),
       "JobIsInterrupted", "A - IMPORT_JOB_INTERRUPTED"},
      {"not finished", Join({PreRun(), {no_child, Job("A", "<Status>IMPORT_JOB_DOING</Status>")}}),
       "JobIsNotFinished", "A - IMPORT_JOB_DOING"},
      {"no state", Join({PreRun(), {no_child, Job("A", "")}}), "JobIsNotFinished", "A - "},
      {"no history", Join({PreRun(), {no_child, Job("A", kFinished), History("A", "")}}),
       "HistoryIsEmpty", ""},
      {"no failures",
       Join({PreRun(), {no_child, Job("A", kFinished),
                        History("A", "<JobHistory><FailedCount>0</FailedCount>"
                                     "<RuntimeId>3</RuntimeId></JobHistory>")}}),
       "HistoryNoNeedRetry", ""},
      {"run id not a number",
       Join({PreRun(), {no_child, Job("A", kFinished),
                        History("A", "<JobHistory><FailedCount>1</FailedCount>"
                                     "<RuntimeId>x</RuntimeId></JobHistory>")}}),
       "ConvertErr", "x - parsing 'x': invalid syntax"},
      {"empty result",
       Join({PreRun(), {no_child, Job("A", kFinished), FailedRun("A"), Result("A", "")}}),
       "ResultNotReadyRetry", "A - "},
      {"nothing to retry",
       Join({PreRun(), {no_child, Job("A", kFinished), FailedRun("A"),
                        Result("A", "<ReadyRetry>NoNeed</ReadyRetry>")}}),
       "ResultNoNeedRetry", ""},
      {"not ready",
       Join({PreRun(), {no_child, Job("A", kFinished), FailedRun("A"),
                        Result("A", "<ReadyRetry>Preparing</ReadyRetry>")}}),
       "ResultNotReadyRetry", "A - Preparing"},
      {"ready without an inventory",
       Join({PreRun(), {no_child, Job("A", kFinished), FailedRun("A"),
                        Result("A", "<ReadyRetry>Ready</ReadyRetry><Version>v</Version>")}}),
       "GetJobResultErr",
       "the service's answer carries no inventory AddressType of run 3 of job A"},
      {"ready without the job's version",
       Join({PreRun(), {no_child, Job("A", kFinished), FailedRun("A"),
                        Result("A", "<ReadyRetry>Ready</ReadyRetry>" + kInventory)}}),
       "GetJobResultErr", "the service's answer carries no job Version of run 3 of job A"},
      {"retried job without a destination",
       Join({PreRun(), {no_child, Job("A", kFinished), FailedRun("A"), ReadyResult("A", "v"),
                        Job("A", "<SrcAddress>src</SrcAddress>")}}),
       "GetJobErr", "the service's answer carries no DestAddress of job A"},
      {"new address not available",
       Join({PreRun(),
             {no_child, Job("A", kFinished), FailedRun("A"), ReadyResult("A", "v"),
              Job("A", "<SrcAddress>src</SrcAddress><DestAddress>dst</DestAddress>"),
              Address("src", kWaitSource), Job("A", kFinished),
              {"POST", "/address", {}, CreatedAddress(address, "<AccessSecret></AccessSecret>")},
              {"GET", "/address/" + address, {{"verify", ""}}, std::nullopt, 200,
               "<VerifyAddressResponse><Status>unavailable</Status></VerifyAddressResponse>"}}}),
       "VerifyAddressUnavailable", address + " - unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A request beyond the recorded ones (a creation after a failed check)
    // fails the test.
    auto run = RunCommand({"retry-job", "A"}, c.exchanges);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "ErrorCode"), c.code) << run.out;
    const std::string message = Member(run.envelope, "ErrorMsg");
    // A job with no history, no failures or nothing to retry is reported by its code alone, so for
    // these codes the message itself must be empty. For the other rows without an expected text
    // the message is left open.
    if (c.message.empty()) {
      if (c.code == "HistoryIsEmpty" || c.code == "HistoryNoNeedRetry" ||
          c.code == "ResultNoNeedRetry") {
        EXPECT_EQ(message, "");
      }
    } else {
      EXPECT_EQ(message, c.message);
    }
  }
}

// The service refuses the job under every name the command may try, so the run ends with the
// service's own code and without a start request. The recorded steps begin as a successful run and
// are changed from the end backwards.
TEST(RetryJob, AFailedCreationStartsNothing) {
  auto steps = Join({PreRun(),
                     {Children("A", "", {}), Job("A", kFinished), FailedRun("A"),
                      ReadyResult("A", "vA")},
                     CreateAndStart("A", "src", "vA")});
  steps.pop_back();  // UpdateJob must not come
  // With the start request removed, the last step is the creation of the job, and it now answers
  // with a conflict.
  steps.back().status = 409;
  steps.back().answer =
      "<Error><Code>ImportJobAlreadyExist</Code><Message>exists</Message></Error>";
  // A name taken by a job that is no retry of the same run is tried again
  // with the endings "-2" to "-10", all taken here.
  const Exchange taken = steps.back();
  // The closing tag is left out on purpose: the ending is inserted right after the stamp, so
  // "</Name>" still follows it in the changed body.
  const std::string name = "<Name>A-retry-" + kStamp;
  // Each round records a look at the holder of the name just refused and then the creation under
  // the next one. For n = 2 the look goes to the plain name and the creation to "-2"; for n = 3
  // they are "-2" and "-3". The refusal of "-10" is the last step, with no look after it.
  for (int n = 2; n <= 10; ++n) {
    const std::string previous = "A-retry-" + kStamp + (n == 2 ? "" : "-" + std::to_string(n - 1));
    // The holder's ParentVersion "other" differs from the "vA" being retried. It is therefore
    // another job's retry, and the command goes on to the next name. With "vA" here it would give
    // up at once.
    steps.push_back(Job(previous, "<ParentVersion>other</ParentVersion>"));
    Exchange again = taken;
    again.body->replace(again.body->find(name), name.size(), name + "-" + std::to_string(n));
    steps.push_back(again);
  }
  auto run = RunCommand({"retry-job", "A"}, steps);
  EXPECT_EQ(run.status, 1);
  // The code must be the service's refusal of the last name, not a code of the command's own.
  EXPECT_EQ(Member(run.envelope, "ErrorCode"), "ImportJobAlreadyExist") << run.out;
}

// retry-job of `root`, whose source is `src`, checked and ready up to its
// creations; the retried job carries only a source and a destination.
std::vector<Exchange> ReadyToCreate(const std::string& root, const std::string& src) {
  // Source and state are both needed, because the same answer serves the pre-run and the later
  // check that the job has finished.
  const std::string finished =
      "<SrcAddress>" + src + "</SrcAddress><Status>IMPORT_JOB_FINISHED</Status>";
  // Nine reads, in the order the command makes them. The job is answered without transfer settings
  // the fourth time it matters, as the job to retry, so that MakeJob can expect a short body. The
  // address is read twice: first for the secret rule, then for the access settings that
  // CreatedAddress expects.
  return {Job(root, finished), Address(src, kLocal), Children(root, "", {}), Job(root, finished),
          FailedRun(root), ReadyResult(root, "v"),
          Job(root, "<SrcAddress>" + src + "</SrcAddress><DestAddress>dst</DestAddress>"),
          Address(src, kWaitSource), Job(root, finished)};
}
// Works on a copy, so the expected request stays as it was and only the answer becomes an error.
// That lets a test refuse a step it elsewhere lets through.
Exchange Refused(Exchange e, int status, const std::string& code) {
  e.status = status;
  e.answer = "<Error><Code>" + code + "</Code><Message>refused</Message></Error>";
  return e;
}
Exchange MakeAddress(const std::string& name) {
  return {"POST", "/address", {}, CreatedAddress(name, "<AccessSecret></AccessSecret>")};
}
// A refusal of the name, and the look at the address that holds it: one that
// reads another inventory, or (`twin`) the same, for a retry of the same run.
std::vector<Exchange> AddressTaken(const std::string& name, bool twin = false) {
  // Without `twin` the command is expected to go on, so the caller must add the creation under the
  // next ending. With it the holder has the same inventory as the run being retried, and nothing
  // may follow.
  return {Refused(MakeAddress(name), 409, "ImportAddressAlreadyExist"),
          Address(name, twin ? kInventory : "<AddressType>local</AddressType><Prefix>x</Prefix>")};
}
Exchange Verify(const std::string& name, const std::string& status = "available") {
  return {"GET", "/address/" + name, {{"verify", ""}}, std::nullopt, 200,
          "<VerifyAddressResponse><Status>" + status + "</Status></VerifyAddressResponse>"};
}
// The body for the job recorded by ReadyToCreate: its destination, the version "v" of its result
// and the address just made. A change to either of those values there must be repeated here.
Exchange MakeJob(const std::string& name, const std::string& address) {
  return {"POST", "/job", {},
          "<ImportJob><DestAddress>dst</DestAddress><Name>" + name +
              "</Name><ParentVersion>v</ParentVersion><SrcAddress>" + address +
              "</SrcAddress></ImportJob>"};
}
// Likewise for a job: the holder retries another version, or (`twin`) "v".
std::vector<Exchange> JobTaken(const std::string& name, const std::string& address,
                               bool twin = false) {
  // The version decides whether the holder is a twin, just as the inventory does for an address:
  // "v" is the version that ReadyToCreate hands out.
  return {Refused(MakeJob(name, address), 409, "ImportJobAlreadyExist"),
          Job(name, "<ParentVersion>" + std::string(twin ? "v" : "other") + "</ParentVersion>")};
}
Exchange Start(const std::string& name) {
  return {"PUT", "/job/" + name, {},
          "<ImportJob><Status>IMPORT_JOB_LAUNCHING</Status></ImportJob>"};
}

// Address and job count their endings separately: an address made as "-2" doesn't push the job to
// "-2", and a job that needs "-2" keeps the plain address. The job must refer to the address under
// the name it was really given. A holder that can't be read is treated as a stranger, and the next
// ending is tried.
TEST(RetryJob, ANameTakenByAnotherRetryGetsTheSmallestFreeEnding) {
  // Two retries in one second of jobs reading one address reach for the same
  // address name; a job name is taken when two long names truncate alike.
  const std::string addr = "src-retry-" + kStamp;
  const std::string job = "A-retry-" + kStamp;
  // Both are longer than the 41 bytes a truncated base may have, so with --auto-truncate-name job
  // and address are both cut. The different letters keep the two kinds of name apart in a failed
  // comparison.
  const std::string fifty(50, 'n'), forty_nine(49, 's');
  // The truncated names of the first try: 41 bytes of base and 22 of suffix, 63 in all. The second
  // try must drop two more letters to make room for "-2", which is why the rows below use 39.
  const std::string long_addr = std::string(41, 's') + "-retry-" + kStamp;
  const std::string long_job = std::string(41, 'n') + "-retry-" + kStamp;
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::vector<Exchange> exchanges;
    // The job name the envelope must report. The address name isn't compared here; the recorded
    // requests pin it.
    std::string retry_job;
  } cases[] = {
      {"address taken once",
       {"retry-job", "A"},
       Join({ReadyToCreate("A", "src"), AddressTaken(addr),
             {MakeAddress(addr + "-2"), Verify(addr + "-2"), MakeJob(job, addr + "-2"),
              Start(job)}}),
       job},
      {"address taken twice",
       {"retry-job", "A"},
       Join({ReadyToCreate("A", "src"), AddressTaken(addr), AddressTaken(addr + "-2"),
             {MakeAddress(addr + "-3"), Verify(addr + "-3"), MakeJob(job, addr + "-3"),
              Start(job)}}),
       job},
      {"address taken, its holder unreadable",
       {"retry-job", "A"},
       Join({ReadyToCreate("A", "src"),
             {Refused(MakeAddress(addr), 409, "ImportAddressAlreadyExist"),
              {"GET", "/address/" + addr, {}, std::nullopt, 200, kGarbage},
              MakeAddress(addr + "-2"), Verify(addr + "-2"), MakeJob(job, addr + "-2"),
              Start(job)}}),
       job},
      {"job taken once",
       {"retry-job", "A"},
       Join({ReadyToCreate("A", "src"), {MakeAddress(addr), Verify(addr)}, JobTaken(job, addr),
             {MakeJob(job + "-2", addr), Start(job + "-2")}}),
       job + "-2"},
      {"both taken, truncated names",
       {"retry-job", fifty, "--auto-truncate-name"},
       Join({ReadyToCreate(fifty, forty_nine), AddressTaken(long_addr),
             {MakeAddress(std::string(39, 's') + "-retry-" + kStamp + "-2"),
              Verify(std::string(39, 's') + "-retry-" + kStamp + "-2")},
             JobTaken(long_job, std::string(39, 's') + "-retry-" + kStamp + "-2"),
             {MakeJob(std::string(39, 'n') + "-retry-" + kStamp + "-2",
                      std::string(39, 's') + "-retry-" + kStamp + "-2"),
              Start(std::string(39, 'n') + "-retry-" + kStamp + "-2")}}),
       std::string(39, 'n') + "-retry-" + kStamp + "-2"},
      {"address taken, whole names",
       {"retry-job", fifty},
       Join({ReadyToCreate(fifty, forty_nine), AddressTaken(forty_nine + "-retry-" + kStamp),
             {MakeAddress(forty_nine + "-retry-" + kStamp + "-2"),
              Verify(forty_nine + "-retry-" + kStamp + "-2"),
              MakeJob(fifty + "-retry-" + kStamp, forty_nine + "-retry-" + kStamp + "-2"),
              Start(fifty + "-retry-" + kStamp)}}),
       fifty + "-retry-" + kStamp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Standard error is captured per case, because a refused name that was got round is no failure
    // and must leave no message behind.
    std::ostringstream err;
    auto run = RunCommand(c.args, c.exchanges, "", [&](cli::RunContext& ctx) { ctx.err = &err; });
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(Member(run.envelope, "Data.RetryJob"), c.retry_job);
    EXPECT_EQ(err.str(), "");
  }
}

// When a run fails after creating something, the command doesn't delete it but names it on
// standard error, so that the user can find it. Each row supplies the creations up to the failure
// and the exact lines expected for what exists by then.
TEST(RetryJob, AFailureAfterACreationSaysWhatIsLeftInPlace) {
  const std::string addr = "src-retry-" + kStamp;
  const std::string job = "A-retry-" + kStamp;
  // The address line comes before the job line when both are left, in the order of their creation.
  // Each names the object as it was really made: in the last row the address carries "-2" and the
  // job no ending.
  const std::string addr_left = "xfrutil: created address " + addr + " and left it in place\n";
  const std::string job_left = "xfrutil: created job " + job + " and left it in place\n";
  // The tenth refusal ends the tries without a look at the holder.
  std::vector<Exchange> all_addresses_taken;
  // The job names are tried only once the address has been made and verified, and that one address
  // serves all ten tries.
  std::vector<Exchange> all_jobs_taken = {MakeAddress(addr), Verify(addr)};
  // Ten names in all: the plain one and "-2" to "-10". Every refusal is recorded with the look at
  // the holder that follows it.
  for (int n = 1; n <= 10; ++n) {
    const std::string ending = n == 1 ? "" : "-" + std::to_string(n);
    auto address_taken = AddressTaken(addr + ending);
    auto job_taken = JobTaken(job + ending, addr);
    // Removes the look from the tenth pair, as there is no further name for which its result could
    // matter.
    if (n == 10) {
      address_taken.pop_back();
      job_taken.pop_back();
    }
    all_addresses_taken.insert(all_addresses_taken.end(), address_taken.begin(),
                               address_taken.end());
    all_jobs_taken.insert(all_jobs_taken.end(), job_taken.begin(), job_taken.end());
  }
  struct Case {
    std::string what;
    // What comes after the nine reads of ReadyToCreate, up to and including the step that fails.
    std::vector<Exchange> creations;
    std::string code;
    // The expected text on standard error, empty when nothing had been created, even after ten
    // refused addresses.
    std::string left;
  } cases[] = {
      {"address refused", {Refused(MakeAddress(addr), 400, "InvalidArgument")},
       "InvalidArgument", ""},
      {"every address name taken", all_addresses_taken, "ImportAddressAlreadyExist", ""},
      // The same run retried twice at once: the second gives way.
      {"address name held by a twin", AddressTaken(addr, true), "ImportAddressAlreadyExist", ""},
      {"job name held by a twin",
       Join({{MakeAddress(addr), Verify(addr)}, JobTaken(job, addr, true)}),
       "ImportJobAlreadyExist", addr_left},
      {"verification unreadable",
       {MakeAddress(addr), {"GET", "/address/" + addr, {{"verify", ""}}, std::nullopt, 200,
                            kGarbage}},
       "VerifyAddressErr", addr_left},
      {"address unavailable", {MakeAddress(addr), Verify(addr, "unavailable")},
       "VerifyAddressUnavailable", addr_left},
      {"job refused",
       {MakeAddress(addr), Verify(addr), Refused(MakeJob(job, addr), 403, "AccessDenied")},
       "AccessDenied", addr_left},
      {"every job name taken", all_jobs_taken, "ImportJobAlreadyExist", addr_left},
      {"start refused",
       {MakeAddress(addr), Verify(addr), MakeJob(job, addr),
        Refused(Start(job), 500, "InternalError")},
       "InternalError", addr_left + job_left},
      {"start refused, under a free name",
       Join({AddressTaken(addr),
             {MakeAddress(addr + "-2"), Verify(addr + "-2"), MakeJob(job, addr + "-2"),
              Refused(Start(job), 500, "InternalError")}}),
       "InternalError",
       "xfrutil: created address " + addr + "-2 and left it in place\n" + job_left},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Kept in a variable because the case is run twice, and both runs need the same exchanges from
    // the start.
    const auto exchanges = Join({ReadyToCreate("A", "src"), c.creations});
    // Standard error written into standard output's stream shows the order.
    auto shared = RunCommand({"retry-job", "A"}, exchanges, "",
                             [](cli::RunContext& ctx) { ctx.err = ctx.out; });
    EXPECT_EQ(shared.status, 1);
    EXPECT_EQ(Member(shared.envelope, "ErrorCode"), c.code) << shared.out;
    // The envelope is the one a run that keeps quiet prints.
    auto quiet = RunCommand({"retry-job", "A"}, exchanges);
    // Makes sure that the second run printed nothing ahead of its envelope; otherwise the
    // comparison below would prove nothing about the order.
    ASSERT_TRUE(quiet.out.starts_with("{\n  \"Code\": \"fail\"")) << quiet.out;
    // The notices must come out complete and before the envelope, and must not change it. A line
    // written later, or worked into the envelope, would break this equality.
    EXPECT_EQ(shared.out, c.left + quiet.out);
  }
}

// The search must end with an error whenever the chain is ambiguous or the service's paging
// doesn't move on. A marker seen before in the same listing ends it, even if others came in
// between: B gives m1, m2 and then m1 again. A truncated page without a marker counts as repeating
// the empty marker of the first request.
TEST(RetryJob, TheSearchForTheClosestParentIsBounded) {
  struct Case {
    std::string what;
    // The listing pages after the pre-run. They end at the page that must stop the search, so a
    // further request would have no recorded answer.
    std::vector<Exchange> pages;
    std::string message;
  } cases[] = {
      {"two children at one level",
       {Children("A", "", {"B"}), Children("B", "", {"C1", "C2"})},
       "more than one retry child job at a specific level,the operation is not permitted"},
      {"a truncated page without a next marker",
       {Children("A", "", {}, "<Truncated>true</Truncated>")},
       "the listing of the retry child jobs of A repeats the marker '' it gave before"},
      {"a marker given twice",
       {Children("A", "", {"B"}),
        Children("B", "", {}, "<NextMarker>m1</NextMarker><Truncated>true</Truncated>"),
        Children("B", "m1", {}, "<NextMarker>m2</NextMarker><Truncated>true</Truncated>"),
        Children("B", "m2", {}, "<NextMarker>m1</NextMarker><Truncated>true</Truncated>")},
       "the listing of the retry child jobs of B repeats the marker 'm1' it gave before"},
      {"a child without a name",
       {Children("A", "", {}, "<ImportJob><Status>x</Status></ImportJob>")},
       "the service's answer carries no Name of the retry child job of A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto run = RunCommand({"retry-job", "A", "--recursive-search-closest-parent"},
                          Join({PreRun(), c.pages}));
    // A child without a name is a malformed answer and so gets ListJobErr. The other rows are
    // readable answers that don't allow a retry, reported as RetryJobErr.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Member(run.envelope, "ErrorCode"),
              c.what == "a child without a name" ? "ListJobErr" : "RetryJobErr");
    EXPECT_EQ(Member(run.envelope, "ErrorMsg"), c.message);
  }

  // A chain that loops (A's child B, B's child A) ends after 10000 pages.
  std::vector<Exchange> loop = PreRun();
  // Even rounds answer for A with child B and odd ones for B with child A. Each listing has a
  // single page, so every page is also one level deeper, and the message gives 10000 for both. No
  // marker repeats within a listing, so the page limit alone can stop this loop.
  for (int i = 0; i < 10000; ++i)
    loop.push_back(i % 2 ? Children("B", "", {"A"}) : Children("A", "", {"B"}));
  auto run = RunCommand({"retry-job", "A", "--recursive-search-closest-parent"}, loop);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Member(run.envelope, "ErrorCode"), "RetryJobErr");
  EXPECT_EQ(Member(run.envelope, "ErrorMsg"),
            "the search for the closest parent below A read 10000 pages of retry child jobs, "
            "10000 levels deep, without reaching the end of the chain");
}

// Two things are checked in one run. The time is read once for naming, so address and job share a
// stamp although the clock moves. And the root job's suffix is recognised as past in local time,
// so it is replaced and not added to.
TEST(RetryJob, OneLocalTimestampPerRunReplacesAFreshSuffix) {
  // East of UTC, with a clock that moves a second at every reading. The root
  // job's name carries the suffix of a retry made a minute ago, local time.
  testing::ScratchDir home;
  // Its `pending` list holds the exchanges still to come, in order. The test fills it by hand and
  // looks at what remains after the run.
  testing::RecordedService service;
  // One minute before kNow in kEast. Read as UTC it would lie almost eight hours in the future and
  // be kept, and the new job would be called "A-retry-20240627-002900-retry-" and so on.
  const std::string root = "A-retry-20240627-002900";
  // kNow in kEast, which is the clock's first reading. A name built from a later reading would end
  // in 003001 or more and match none of the recorded requests.
  const std::string stamp = "20240627-003000";
  for (auto e : Join({{Job(root, kFinished), Address("src", kLocal), Children(root, "", {}),
                       Job(root, kFinished), FailedRun(root), ReadyResult(root, "v"),
                       Job(root, "<SrcAddress>src</SrcAddress><DestAddress>dst</DestAddress>"),
                       Address("src", kLocal), Job(root, kFinished)}})) {
    service.pending.push_back(e);
  }
  const std::string address = "src-retry-" + stamp;
  const std::string job = "A-retry-" + stamp;
  // The source is answered with kLocal here, which has no access settings. Besides the inventory
  // only its Prefix is carried over, and the empty AccessSecret is still sent.
  service.pending.push_back(
      {"POST", "/address", {},
       "<ImportAddress><AddressDetail><AccessSecret></AccessSecret><AddressType>inv</AddressType>"
       "<InvAccessId>ia</InvAccessId><InvBucket>ib</InvBucket><InvDomain>id</InvDomain>"
       "<InvLocation>service</InvLocation><InvPath>inv/3/f.txt</InvPath>"
       "<InvRegionId>ir</InvRegionId><Prefix>data</Prefix></AddressDetail><Name>" +
           address + "</Name></ImportAddress>"});
  service.pending.push_back(
      {"GET", "/address/" + address, {{"verify", ""}}, std::nullopt, 200,
       "<VerifyAddressResponse><Status>available</Status></VerifyAddressResponse>"});
  service.pending.push_back({"POST", "/job", {},
                             "<ImportJob><DestAddress>dst</DestAddress><Name>" + job +
                                 "</Name><ParentVersion>v</ParentVersion><SrcAddress>" + address +
                                 "</SrcAddress></ImportJob>"});
  service.pending.push_back(
      {"PUT", "/job/" + job, {}, "<ImportJob><Status>IMPORT_JOB_LAUNCHING</Status></ImportJob>"});

  testing::FakeContext fake;
  // The connection settings come from the environment this time, so the command line holds nothing
  // but the command and the job name.
  fake.env = {{"HOME", home.Path()},
              {"XFR_ENDPOINT", "https://cn-test.xfr.kestrelcloudapi.com"},
              {"XFR_USERID", "1234"},
              {"XFR_ACCESSKEYID", "AK"},
              {"XFR_ACCESSKEYSECRET", "SK"}};
  fake.ctx.transport = &service;
  // The zone in which the stamp is written and the old suffix is read; both must use the same one
  // for the comparison with now to hold.
  fake.ctx.local_zone = kEast;
  absl::Time clock = kNow;
  // Gives out the current value and then moves on by a second, so no two readings are equal. The
  // clock is captured by reference and has to outlive the call of cli::Main below.
  fake.ctx.now = [&clock] {
    const absl::Time t = clock;
    clock += absl::Seconds(1);
    return t;
  };
  const int status = cli::Main(Registry(), {"retry-job", root}, fake.ctx);
  EXPECT_EQ(status, 0) << fake.out.str();
  // A request that was left out would otherwise go unnoticed, as the run itself could still report
  // success.
  EXPECT_TRUE(service.pending.empty()) << service.pending.size() << " exchange(s) unused";
  // The root job is reported under its full name, old suffix included, both as the job retried and
  // as the root. Only the name of the new job is built without that suffix.
  EXPECT_EQ(Member(testing::LastEnvelope(fake.out.str()), "Data"),
            R"({"RetryJob":")" + job + R"(","WaitRetryJob":")" + root + R"(","RootJob":")" +
                root + R"("})");
}

}  // namespace
}  // namespace xfr::commands
