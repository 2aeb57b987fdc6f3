// Decoding one ListJob answer of 1000 jobs, XML text to the typed
// ListJobResponse the way the pipeline does it, next to pugixml's raw parse of
// the same text (the reference). Goal: at most 1.5 x the raw parse.
//
// Printed at the end: each benchmark's median CPU time over the repetitions
// and its ratio to the reference measured in the same run. Run it through
// bench/decode.sh (or bench/run.sh), which asks for repetitions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "codec/xml_reader.h"
#include "codec/convert.h"
#include "service/answer.h"
#include "service/responses.h"

namespace {

std::string ListJobAnswer(int jobs) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ImportJobList>\n";
  for (int i = 0; i < jobs; ++i) {
    const std::string n = std::to_string(i);
    x += "  <ImportJob>\n";
    x += "    <AppendableToNormal>false</AppendableToNormal>\n";
    x += "    <Audit><LogMode>simple</LogMode></Audit>\n";
    x += "    <ConvertSymlinkTarget>false</ConvertSymlinkTarget>\n";
    x += "    <CreateReport>true</CreateReport>\n";
    x += "    <CreateTime>2024-07-01T08:00:00.000Z</CreateTime>\n";
    x += "    <DestAddress>dest-address-" + n + "</DestAddress>\n";
    x += "    <EnableMultiVersioning>false</EnableMultiVersioning>\n";
    x += "    <FilterRule><KeyFilters><Includes><Regex>^logs/.*</Regex><Regex>.*\\.gz$</Regex></Includes>"
         "</KeyFilters></FilterRule>\n";
    x += "    <ImportQos><MaxBandWidth>1073741824</MaxBandWidth><MaxImportTaskQps>1000</MaxImportTaskQps></ImportQos>\n";
    x += "    <ModifyTime>2024-07-02T08:00:00.000Z</ModifyTime>\n";
    x += "    <Name>migration-job-" + n + "</Name>\n";
    x += "    <OverwriteMode>always</OverwriteMode>\n";
    x += "    <Owner>1234567890123456</Owner>\n";
    x += "    <ParentVersion>parent-version</ParentVersion>\n";
    x += "    <SrcAddress>source-address-" + n + "</SrcAddress>\n";
    x += "    <Status>IMPORT_JOB_DOING</Status>\n";
    x += "    <Tags>k1:v1,k2:v2</Tags>\n";
    x += "    <TargetStorageClass>Standard</TargetStorageClass>\n";
    x += "    <TransferMode>all</TransferMode>\n";
    x += "    <Version>0123456789abcdef-" + n + "</Version>\n";
    x += "    <WithLastModifyTime>true</WithLastModifyTime>\n";
    x += "    <WithStorageClass>false</WithStorageClass>\n";
    x += "  </ImportJob>\n";
  }
  x += "  <NextMarker>migration-job-999</NextMarker>\n  <Truncated>false</Truncated>\n</ImportJobList>\n";
  return x;
}

const std::string& Answer() {
  static const std::string text = ListJobAnswer(1000);
  return text;
}

void BM_PugixmlRawParse(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    pugi::xml_document doc;
    auto ok = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single,
                              pugi::encoding_utf8);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PugixmlRawParse)->Unit(benchmark::kMillisecond);

// The road of every typed call: the answer read into the response record,
// by the fast reader (ReadAnswer).
void BM_DecodeListJobResponse(benchmark::State& state) {
  const std::string& text = Answer();
  size_t jobs = 0;
  for (auto _ : state) {
    xfr::service::ListJobResponse resp = xfr::service::ReadAnswer<xfr::service::ListJobResponse>(
        "ListJob", xfr::pipeline::Answer{200, {}, text});
    jobs = resp.Body->ImportJobList->ImportJob->size();
    benchmark::DoNotOptimize(resp);
  }
  if (jobs != 1000) state.SkipWithError("decoded the wrong number of jobs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeListJobResponse)->Unit(benchmark::kMillisecond);

// The reference reading, taken for answers the fast reader declines (their
// failure texts come from it): XML text -> result dictionary -> Convert.
void BM_DecodeThroughDictionary(benchmark::State& state) {
  using xfr::codec::Value;
  const std::string& text = Answer();
  size_t jobs = 0;
  for (auto _ : state) {
    Value result = Value::MakeObject();
    auto body = xfr::codec::ParseXml(text, &xfr::codec::ShapeOf<xfr::service::ListJobResponseBody>());
    result.Add("body", body ? std::move(*body) : Value());
    result.Add("headers", Value::MakeObject());
    result.Add("statusCode", 200);
    xfr::service::ListJobResponse resp;
    xfr::codec::Convert(std::move(result), resp);
    jobs = resp.Body->ImportJobList->ImportJob->size();
    benchmark::DoNotOptimize(resp);
  }
  if (jobs != 1000) state.SkipWithError("decoded the wrong number of jobs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeThroughDictionary)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each benchmark's median CPU time (or its
// mean when there are no repetitions) as a ratio to the raw parse.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      const std::string name = run.run_name.function_name;
      if (times_.count(name) == 0) order_.push_back(name);
      times_[name] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::string reference = "BM_PugixmlRawParse";
    if (times_.count(reference) == 0) return;
    std::printf("== decoding one 1000-job ListJob answer (median CPU time)\n");
    for (const std::string& name : order_) {
      const double ratio = times_[name] / times_[reference];
      std::string verdict;
      if (name == reference) verdict = "reference";
      else if (name == "BM_DecodeListJobResponse") verdict = ratio <= 1.5 ? "<= 1.5: met" : "<= 1.5: MISSED";
      std::printf("  %-40s %9.3f ms %8.2f  %s\n", name.c_str(), times_[name], ratio, verdict.c_str());
    }
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // The text is made before any benchmark runs, so that none of them pays
  // for it and an instruction count of one iteration is that iteration's.
  (void)Answer();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
