// Decoding one ListJob answer of 1000 jobs, the way the pipeline does it (XML
// text -> result dictionary -> typed ListJobResponse), next to pugixml's raw
// parse of the same text. Goal: the whole decode within 3x the raw parse.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>
#include <string>

#include "codec/xml_reader.h"
#include "codec/convert.h"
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

void BM_DecodeListJobResponse(benchmark::State& state) {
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
BENCHMARK(BM_DecodeListJobResponse)->Unit(benchmark::kMillisecond);

// The two stages on their own, to see where the time goes.
void BM_StageParseXml(benchmark::State& state) {
  const std::string& text = Answer();
  for (auto _ : state) {
    auto body = xfr::codec::ParseXml(text, &xfr::codec::ShapeOf<xfr::service::ListJobResponseBody>());
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_StageParseXml)->Unit(benchmark::kMillisecond);

void BM_StageConvert(benchmark::State& state) {
  using xfr::codec::Value;
  const Value body = *xfr::codec::ParseXml(Answer(), &xfr::codec::ShapeOf<xfr::service::ListJobResponseBody>());
  for (auto _ : state) {
    state.PauseTiming();
    Value result = Value::MakeObject();
    result.Add("body", body);
    state.ResumeTiming();
    xfr::service::ListJobResponse resp;
    xfr::codec::Convert(std::move(result), resp);
    benchmark::DoNotOptimize(resp);
  }
}
BENCHMARK(BM_StageConvert)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
