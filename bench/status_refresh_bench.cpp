// The status refresh on a running job of 100 tests: the first refresh
// after a status page load (every element written) and a steady refresh in
// which two rows changed (only what changed written), beside expat parsing
// the same job status reply (SAX, no tree), so that the ratios come from one
// run. The counters give the script's size.
#include "ui/vek/private/status/StatusPages.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <sstream>
#include <string>

namespace {

constexpr int rows = 100;

// The job status reply with every row running; `changed` rows have moved on
// by `step` percent.
std::string JobStatus(int changed, int step) {
    std::ostringstream out;
    out << "<diagOutput type=\"jobStatus\" caption=\"Quick Test\" currentState=\"running\" percentComplete=\"37\" "
           "currentLoop=\"0\" testLoops=\"1\" totalTestTime=\"0\" elapsedTime=\"95\" timeoutCancel=\"0\">";
    for (int i = 0; i < rows; ++i) {
        int percent = 30 + (i < changed ? step : 0);
        out << "<diagUpdate component=\"libcheckram.so\" device=\"MEM_DEVICE_" << i % 4 << "\" test=\"test" << i
            << "\" loop=\"0\" recordNum=\"" << i << "\" TestCaption=\"Memory, Pattern test " << i
            << "\" description=\"Writes and verifies patterns &amp; addresses\" currentState=\"running\" "
               "percentComplete=\""
            << percent << "\" OperationCaption=\"pass " << percent / 10 << "\" disableUITime=\"\"/>";
        if (i % 2 == 0)
            out << "<testResult loop=\"0\" recordNum=\"" << i << "\" testCaption=\"Memory, Pattern test " << i
                << "\" percentComplete=\"" << percent << "\" testTime=\"0:01:" << 10 + i % 50
                << "\" currentState=\"running\"/>";
    }
    out << "</diagOutput>";
    return out.str();
}

void BM_StatusFirstRefresh(benchmark::State& state) {
    std::string reply = JobStatus(0, 0);
    std::size_t size = 0;
    for (auto _ : state) {
        statuspage::ResetForPageLoad();
        std::string script = statuspage::RefreshScript(reply);
        size = script.size();
        benchmark::DoNotOptimize(script);
    }
    state.counters["script_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_StatusFirstRefresh);

// Two rows change between the two replies, which alternate.
void BM_StatusSteadyRefresh(benchmark::State& state) {
    std::string replies[2] = {JobStatus(2, 5), JobStatus(2, 10)};
    statuspage::ResetForPageLoad();
    statuspage::RefreshScript(replies[1]);
    std::size_t size = 0;
    int n = 0;
    for (auto _ : state) {
        std::string script = statuspage::RefreshScript(replies[n++ % 2]);
        size = script.size();
        benchmark::DoNotOptimize(script);
    }
    state.counters["script_bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * replies[0].size()));
}
BENCHMARK(BM_StatusSteadyRefresh);

void XMLCALL Start(void* data, const XML_Char*, const XML_Char** attributes) {
    int& count = *static_cast<int*>(data);
    for (; *attributes; attributes += 2)
        ++count;
}
void XMLCALL End(void*, const XML_Char*) {}

void BM_ExpatParseJobStatus(benchmark::State& state) {
    std::string reply = JobStatus(2, 5);
    for (auto _ : state) {
        int count = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &count);
        XML_SetElementHandler(parser, Start, End);
        XML_Parse(parser, reply.data(), static_cast<int>(reply.size()), 1);
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_ExpatParseJobStatus);

}  // namespace
