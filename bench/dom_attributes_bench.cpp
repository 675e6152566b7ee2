// Loading one element with 1k to 100k attributes into the DOM, beside
// expat alone parsing the same file, fed the same way, with a handler that
// keeps nothing. The DOM appends each attribute without a search, so its
// time per attribute stays flat as the count grows: the ratio to expat
// should not climb with the count.
//
//   ./dom_attributes_bench
#include "webserver/services/dom/DomTree.h"
#include "testsupport/ScratchDir.h"

#include <benchmark/benchmark.h>
#include <expat.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr size_t Block = 8192;

std::string Document(int count) {
    std::string text = "<MESSAGE ID=\"1\"";
    for (int n = 0; n < count; ++n)
        text += " a" + std::to_string(n) + "=\"x" + std::to_string(n) + "\"";
    return text + "/>";
}

void BM_DomLoad(benchmark::State& state) {
    ScratchDir scratch;
    std::string path = scratch.File("doc.xml");
    std::ofstream(path, std::ios::binary) << Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DomNode* document = DomCreateDocument();
        if (!DomLoad(document, path.c_str()))
            state.SkipWithError("the document did not load");
        DomFreeNode(document, document);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DomLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

void CountAttributes(void* data, const XML_Char*, const XML_Char** attributes) {
    for (; *attributes; attributes += 2)
        ++*static_cast<long*>(data);
}

void BM_ExpatParse(benchmark::State& state) {
    ScratchDir scratch;
    std::string path = scratch.File("doc.xml");
    std::ofstream(path, std::ios::binary) << Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Read from the file in blocks of the DOM's size, as it does: a
        // start tag longer than a block is scanned again as each arrives.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        long seen = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &seen);
        XML_SetStartElementHandler(parser, CountAttributes);
        bool end = false;
        while (file && !end) {
            void* buffer = XML_GetBuffer(parser, Block);
            size_t n = buffer ? std::fread(buffer, 1, Block, file) : 0;
            end = n < Block;
            if (!buffer || XML_ParseBuffer(parser, static_cast<int>(n), end) != XML_STATUS_OK)
                break;
        }
        if (!end || seen != state.range(0) + 1)
            state.SkipWithError("expat did not parse the document");
        XML_ParserFree(parser);
        if (file)
            std::fclose(file);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExpatParse)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond);

}  // namespace
