// Loading one element with 1k to 400k attributes into the DOM, beside two
// parsers whose cost is linear: expat given the whole file in one buffer,
// with a handler that keeps nothing, and pugixml loading the file into its
// own tree. The DOM reads the file whole and appends each attribute without
// a search, so its time per attribute stays flat as the count grows: the
// ratio to either baseline should not climb with the count.
//
//   ./dom_attributes_bench
#include "webserver/services/dom/DomTree.h"
#include "testsupport/ScratchDir.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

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
BENCHMARK(BM_DomLoad)->RangeMultiplier(4)->Range(1000, 400000)->Unit(benchmark::kMillisecond);

void CountAttributes(void* data, const XML_Char*, const XML_Char** attributes) {
    for (; *attributes; attributes += 2)
        ++*static_cast<long*>(data);
}

void BM_ExpatParse(benchmark::State& state) {
    ScratchDir scratch;
    std::string path = scratch.File("doc.xml");
    std::ofstream(path, std::ios::binary) << Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The whole file in one buffer: expat scans each byte once.
        std::FILE* file = std::fopen(path.c_str(), "rb");
        long seen = 0;
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetUserData(parser, &seen);
        XML_SetStartElementHandler(parser, CountAttributes);
        std::fseek(file, 0, SEEK_END);
        long size = std::ftell(file);
        std::rewind(file);
        void* buffer = XML_GetBuffer(parser, static_cast<int>(size));
        size_t n = buffer ? std::fread(buffer, 1, static_cast<size_t>(size), file) : 0;
        if (!buffer || XML_ParseBuffer(parser, static_cast<int>(n), true) != XML_STATUS_OK ||
            seen != state.range(0) + 1)
            state.SkipWithError("expat did not parse the document");
        XML_ParserFree(parser);
        std::fclose(file);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExpatParse)->RangeMultiplier(4)->Range(1000, 400000)->Unit(benchmark::kMillisecond);

void BM_PugixmlLoad(benchmark::State& state) {
    ScratchDir scratch;
    std::string path = scratch.File("doc.xml");
    std::ofstream(path, std::ios::binary) << Document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_file(path.c_str()))
            state.SkipWithError("pugixml did not load the document");
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PugixmlLoad)->RangeMultiplier(4)->Range(1000, 400000)->Unit(benchmark::kMillisecond);

}  // namespace
