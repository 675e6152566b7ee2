// Help aggregation at 1k to 100k entries spread over ten extensions
// (contents, index and search together, a share of names the extensions
// have in common), with the server's indexed placement and with the plain
// list walks of the file formats. Before timing a size, both runs are made
// once and their outputs compared; a difference stops the benchmark.
//
//   ./help_aggregation_bench --benchmark_filter=Indexed
//
// The time per run of one placement against the number of entries is its
// curve; going from 10k to 100k entries should cost the indexed one no more
// than about 15 times as much.
#include "webserver/core/AgentConfiguration.h"
#include "webserver/services/help/HelpAggregation.h"
#include "webserver/services/help/HelpSets.h"
#include "webserver/core/IsapiReference.h"
#include "testsupport/webserver/LiteralHelpInsertion.h"
#include "webserver/core/PoolText.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/webserver/ScratchWorkingSet.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/WebServicesSeam.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Fixture divides the requested entries by this and numbers its extensions from 0 to one below it.
// Search relies on that range to keep stop words of different extensions apart.
constexpr int Extensions = 10;

// The list item is left open after the object, so a caller can append a nested list that belongs
// to it. An empty page leaves out the Local parameter, which makes the entry a heading without a
// target.
std::string Item(const std::string& name, const std::string& page) {
    std::string text = "<li><object type=\"text/sitemap\">\r\n<param name=\"Name\" value=\"" + name + "\">\r\n";
    if (!page.empty())
        text += "<param name=\"Local\" value=\"" + page + "\">\r\n";
    return text + "</object>\r\n";
}

// About `entries` sitemap objects: books of 40 pages; a third of the books
// and a tenth of the pages carry names every extension has.
std::string Contents(int extension, int entries) {
    std::string text = "<html><body>\r\n<ul>\r\n";
    // A book takes 41 places, one for itself and 40 for its pages. With 33 entries only book 0 is
    // written; with 3333 the last is book 81, which starts at place 3321.
    for (int book = 0; book * 41 < entries; ++book) {
        bool shared = book % 3 == 0;
        std::string name = shared ? "Book " + std::to_string(book)
                                  : "Book " + std::to_string(book) + " of " + std::to_string(extension);
        text += Item(name, "");
        text += "<ul>\r\n";
        // The second condition cuts the last book short so that the total comes out exact: for 33
        // entries, book 0 gets pages 0 to 31, which with the book itself makes 33 objects.
        for (int page = 0; page < 40 && book * 41 + page + 1 < entries; ++page) {
            // The common titles are Common 0, 10, 20 and 30, and they recur in every full book as
            // well as in every extension, each time with the page name of their own book.
            std::string title = page % 10 == 0 ? "Common " + std::to_string(page)
                                               : "Page " + std::to_string(book) + "." + std::to_string(page) + " of " +
                                                     std::to_string(extension);
            text += Item(title, "p" + std::to_string(book) + "_" + std::to_string(page) + ".htm");
        }
        text += "</ul>\r\n";
    }
    return text + "</ul>\r\n</body></html>\r\n";
}

// Keywords with two topics each; a fifth of the keywords are common, every
// eighth has two sub-keywords.
std::string Index(int extension, int entries) {
    std::string text = "<html><body>\r\n<ul>\r\n";
    // A keyword counts as three entries, itself and its two topics, so 33 entries give keywords 0
    // to 10. The sub-keywords come on top of that count.
    for (int k = 0; k * 3 < entries; ++k) {
        std::string name = k % 5 == 0 ? "keyword " + std::to_string(k)
                                      : "keyword " + std::to_string(k) + " of " + std::to_string(extension);
        // The first Name in the object is the keyword; each later Name, with the Local after it,
        // is one topic. The modulus makes topic titles repeat in long lists: keyword 997 has the
        // titles of keyword 0 again, but other pages.
        text += "<li><object type=\"text/sitemap\">\r\n<param name=\"Name\" value=\"" + name + "\">\r\n";
        for (int t = 0; t < 2; ++t)
            text += "<param name=\"Name\" value=\"Topic " + std::to_string((k * 7 + t) % 997) +
                    "\">\r\n<param name=\"Local\" value=\"t" + std::to_string(k) + "_" + std::to_string(t) +
                    ".htm\">\r\n";
        text += "</object>\r\n";
        if (k % 8 == 0)
            text += "<ul>\r\n" + Item("sub a", "") + Item("sub b", "") + "</ul>\r\n";
    }
    return text + "</ul>\r\n</body></html>\r\n";
}

std::string Search(int extension, int entries) {
    // The added one keeps the count above zero, since it is the divisor for the topic numbers
    // below. With 33 entries there are 12 topics.
    int topics = entries / 3 + 1;
    std::string text = "[TOPICS=" + std::to_string(topics) + "]\r\n";
    for (int t = 0; t < topics; ++t)
        text += "\"Topic " + std::to_string(t) + "\",\"s" + std::to_string(t) + ".htm\"\r\n";
    int keywords = entries / 3 + 1;
    text += "[KEYWORDS=" + std::to_string(keywords) + "]\r\n";
    for (int k = 0; k < keywords; ++k) {
        std::string word = k % 4 == 0 ? "word" + std::to_string(k)
                                      : "word" + std::to_string(k) + "x" + std::to_string(extension);
        // Topic numbers count from 1 up to the number of topics. With 12 topics, keyword 1 refers
        // to topics 2 and 8, while keyword 2 refers to topic 3 twice, so repeated references are
        // part of the input.
        text += "\"" + word + "\", " + std::to_string(1 + (k * 13) % topics) + ", " +
                std::to_string(1 + (k * 7) % topics) + "\r\n";
    }
    int stopWords = entries / 3 + 1;
    text += "[STOPWORDS=" + std::to_string(stopWords) + "]\r\n";
    // Odd stop words are quoted and the same in every extension. Even ones are bare and differ by
    // extension: number 2 in extension 3 becomes stop23. In a list long enough to reach number 23,
    // the quoted form of that word occurs too.
    for (int s = 0; s < stopWords; ++s)
        text += (s % 2 ? "\"stop" : "stop") + std::to_string(s % 2 ? s : s * Extensions + extension) +
                (s % 2 ? "\"" : "") + "\r\n";
    return text;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read as soon as this returns.
void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Ten extensions with their help, set up once per size.
struct Fixture {
    // Declared before the working set, so the directory is destroyed after it.
    ScratchDir base;
    ScratchWorkingSet set;

    explicit Fixture(int entries) {
        WorkingSet* ws = set.ws;
        std::snprintf(ws->StartupInfo->WBEMDirectory, sizeof ws->StartupInfo->WBEMDirectory, "%s", base.path.c_str());
        std::snprintf(ws->StartupInfo->ExtensionBase, sizeof ws->StartupInfo->ExtensionBase, "%s/html",
                      base.path.c_str());
        fs::create_directories(base.File("html"));
        fs::create_directories(base.File("homepage"));
        // Integer division: 1000 entries give 33 for each kind in each extension, and 100000 give
        // 3333.
        int each = entries / Extensions / 3;  // per kind and extension
        WEXOIsapiReference** link = &ws->Extensions;
        for (int e = 0; e < Extensions; ++e) {
            std::string directory = base.File("ext" + std::to_string(e));
            // The three paths are relative to the extension's directory and must match the files
            // written just below.
            Write(directory + "/help.ini",
                  "[CommonHomePage]\r\nHelpContents=help/toc.hhc\r\nHelpIndex=help/idx.hhk\r\n"
                  "HelpSearch=help/find.hhs\r\n");
            Write(directory + "/help/toc.hhc", Contents(e, each));
            Write(directory + "/help/idx.hhk", Index(e, each));
            Write(directory + "/help/find.hhs", Search(e, each));
            WEXOIsapiReference* r = set.Array<WEXOIsapiReference>(1);
            CopyCut(r->Name, ("/ext" + std::to_string(e)).c_str(), sizeof r->Name);
            CopyCut(r->UrlBase, directory.c_str(), sizeof r->UrlBase);
            *link = r;
            // Keeping the address of the last Next field appends each extension at the tail, so
            // the list runs from ext0 to ext9.
            link = &r->Next;
        }
        SetupAgentConfiguration(ws);
    }
    ~Fixture() {
        // Both calls need the working set, so they belong in the destructor body, which runs
        // before the members are destroyed.
        DeleteAgentConfiguration(set.ws);
        FreeClientSSLContext(set.ws);
    }

    // Joins the three output files for comparison. The mark after each file keeps text that moved
    // from one file to the next from comparing equal; a file that cannot be opened adds only its
    // mark.
    std::string Outputs() {
        std::string all;
        for (const char* name : {HelpContentsOutput, HelpIndexOutput, HelpSearchOutput}) {
            std::ifstream in(base.File(std::string("homepage/") + name), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            all += text.str() + "\x01";
        }
        return all;
    }
};

// The benchmark library may call a benchmark function several times while it settles the iteration
// count, so the fixture is kept by size and shared by both benchmarks. Building and comparing
// happen on the first request only, outside the timed loops. The map has no lock, so the
// benchmarks must stay single-threaded.
Fixture& FixtureFor(int entries) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    std::unique_ptr<Fixture>& fixture = fixtures[entries];
    if (!fixture) {
        fixture = std::make_unique<Fixture>(entries);
        AggregateHelpFiles(fixture->set.ws, fixture->set.ws->AgentConfiguration);
        // Taken before the second run, because both runs write to the same output files.
        std::string indexed = fixture->Outputs();
        LiteralHelpInsertion literal;
        AggregateHelpFilesWith(fixture->set.ws, fixture->set.ws->AgentConfiguration, literal);
        if (fixture->Outputs() != indexed) {
            std::fprintf(stderr, "outputs differ at %d entries\n", entries);
            std::exit(1);
        }
    }
    return *fixture;
}

void Indexed(benchmark::State& state) {
    Fixture& fixture = FixtureFor(static_cast<int>(state.range(0)));
    for (auto _ : state)
        AggregateHelpFiles(fixture.set.ws, fixture.set.ws->AgentConfiguration);
    state.counters["entries"] = static_cast<double>(state.range(0));
}

void Literal(benchmark::State& state) {
    Fixture& fixture = FixtureFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new insertion object for each run, so nothing it holds carries over; making and
        // destroying it is part of the measured time.
        LiteralHelpInsertion literal;
        AggregateHelpFilesWith(fixture.set.ws, fixture.set.ws->AgentConfiguration, literal);
    }
    state.counters["entries"] = static_cast<double>(state.range(0));
}

// Applied to both benchmarks, so that their curves have the same points.
void Sizes(benchmark::internal::Benchmark* bench) {
    for (int entries : {1000, 2000, 5000, 10000, 20000, 50000, 100000})
        bench->Arg(entries);
    bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(Indexed)->Apply(Sizes);
BENCHMARK(Literal)->Apply(Sizes);

}  // namespace
