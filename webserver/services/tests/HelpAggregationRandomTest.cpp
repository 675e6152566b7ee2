// The server's indexed placement of help entries against the plain list
// walks of the file formats (LiteralHelpInsertion): over generated help of
// several extensions, the server's own help and the ini folder, both give
// the same three outputs byte for byte.
#include "webserver/core/AgentConfiguration.h"
#include "webserver/core/EventLog.h"
#include "webserver/services/help/HelpAggregation.h"
#include "webserver/services/help/HelpSets.h"
#include "testsupport/webserver/LiteralHelpInsertion.h"
#include "webserver/services/tests/ServicesTestSupport.h"
#include "webserver/tls/TlsContexts.h"
#include "webserver/core/WebServicesSeam.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A small generator of our own: the same numbers in every build.
class Dice {
public:
    // The shifts in operator() would keep a zero state at zero for good, so one is added: seed 0
    // starts at state 1. The multiplication sets neighbouring seeds such as 1 and 2 far apart.
    explicit Dice(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Gives 0 to n - 1 and moves the state on with each call. n must not be 0, as it divides.
    unsigned operator()(unsigned n) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<unsigned>(state % n);
    }
    bool Chance(unsigned percent) { return (*this)(100) < percent; }

private:
    uint64_t state;
};

// Holds names that differ only in case, that begin one another, or that differ only in the last
// letter. The order matters, since callers with a smaller count draw from the front.
const char* const names[] = {"Intro",      "intro",    "Tools", "Probe", "Memory", "memory", "Disk",
                             "Disk tests", "Overview", "Zeta",  "A",     "Ab",     "Abc",    "Abd"};
// The empty page stands last, so a count of 5 leaves it out and a count of 6 lets it in.
const char* const pages[] = {"a.htm", "b.htm", "A.HTM", "c.htm", "d.htm", ""};

std::string Pick(Dice& dice, const char* const* list, unsigned count) { return list[dice(count)]; }

// One list of one to five items. Callers start at depth 1, and lists nest only below depth 4,
// which bounds the recursion.
std::string ContentsList(Dice& dice, int depth) {
    std::string text = "<ul>\r\n";
    unsigned count = 1 + dice(5);
    for (unsigned i = 0; i < count; ++i) {
        // Now and then a list without an object before it: entries deeper
        // than their neighbours.
        if (depth < 4 && dice.Chance(4)) {
            text += ContentsList(dice, depth + 1);
            continue;
        }
        text += "<li><object type=\"text/sitemap\">\r\n";
        // A few objects get no name. Above depth 3 only the first five names are drawn, so that
        // equal names meet often and have to be merged.
        if (!dice.Chance(3))
            text += "<param name=\"Name\" value=\"" + Pick(dice, names, depth < 3 ? 5 : 14) + "\">\r\n";
        // An empty page leaves the Local line out altogether, which makes an entry without a link.
        std::string page = Pick(dice, pages, 6);
        if (!page.empty())
            text += "<param name=\"Local\" value=\"" + page + "\">\r\n";
        text += "</object>\r\n";
        if (depth < 4 && dice.Chance(35))
            text += ContentsList(dice, depth + 1);
    }
    return text + "</ul>\r\n";
}

// In an index object the first Name is the keyword, and each later Name is a topic title with its
// Local after it.
std::string IndexList(Dice& dice, int depth) {
    std::string text = "<ul>\r\n";
    unsigned count = 1 + dice(6);
    for (unsigned i = 0; i < count; ++i) {
        text += "<li><object type=\"text/sitemap\">\r\n<param name=\"Name\" value=\"" + Pick(dice, names, 14) +
                "\">\r\n";
        unsigned topics = dice(4);
        for (unsigned t = 0; t < topics; ++t) {
            text += "<param name=\"Name\" value=\"" + Pick(dice, names, 14) + "\">\r\n";
            std::string page = Pick(dice, pages, 6);
            // A topic with an empty page gets an empty Local value half of the time and no Local
            // line otherwise.
            if (!page.empty() || dice.Chance(50))
                text += "<param name=\"Local\" value=\"" + page + "\">\r\n";
        }
        text += "</object>\r\n";
        if (depth < 3 && dice.Chance(30))
            text += IndexList(dice, depth + 1);
        // A stray level now and then.
        if (depth < 3 && dice.Chance(3))
            text += "<ul>\r\n" + IndexList(dice, depth + 2) + "</ul>\r\n";
    }
    return text + "</ul>\r\n";
}

// Counts agree with the lines written and topic numbers run from 1 to the number of topics, so
// these sections are well formed.
std::string SearchFile(Dice& dice) {
    const char* const words[] = {"\"the\"", "\"THE\"", "the", "thf", "of", "Of", "\"a\"", "an", "\"an\"", "and"};
    unsigned topics = 1 + dice(5);
    std::string text = "[TOPICS=" + std::to_string(topics) + "]\r\n";
    for (unsigned t = 0; t < topics; ++t)
        text += "\"" + Pick(dice, names, 14) + "\",\"" + Pick(dice, pages, 5) + "\"\r\n";
    unsigned keywords = dice(6);
    text += "[KEYWORDS=" + std::to_string(keywords) + "]\r\n";
    for (unsigned k = 0; k < keywords; ++k) {
        text += "\"" + Pick(dice, names, 14) + "\"";
        unsigned numbers = 1 + dice(4);
        for (unsigned n = 0; n < numbers; ++n)
            text += "," + std::string(dice.Chance(50) ? " " : "") + std::to_string(1 + dice(topics));
        text += "\r\n";
    }
    // Without this section the file fails after its topics and keywords were read, and both
    // placements must then keep the same part of it.
    if (!dice.Chance(5)) {
        unsigned stopWords = dice(6);
        text += "[STOPWORDS=" + std::to_string(stopWords) + "]\r\n";
        for (unsigned s = 0; s < stopWords; ++s)
            text += Pick(dice, words, 10) + "\r\n";
    }
    return text;
}

// The number shows in the output which file the header was taken from; Footer does the same for
// the end.
std::string Header(Dice& dice) { return "<html><body id=\"" + std::to_string(dice(1000)) + "\">\r\n"; }
std::string Footer(Dice& dice) { return "</body></html><!-- " + std::to_string(dice(1000)) + " -->\r\n"; }

class HelpAggregationRandom : public ::testing::TestWithParam<int> {
protected:
    // The order of these members counts: instance is built from base, and ws comes from instance.
    ScratchDir base;
    ServicesInstance instance{base, "sentrid", 49400, 1};
    WorkingSet* ws = instance.get();

    void TearDown() override {
        DeleteAgentConfiguration(ws);
        FreeClientSSLContext(ws);
    }

    // Help of every kind (each kind now and then left out) beside an ini
    // file of the directory; paths relative to `helpBase`.
    void WriteHelp(Dice& dice, const std::string& iniFile, const std::string& helpBase, const std::string& sub) {
        std::string ini = "[CommonHomePage]\r\nName=Help\r\n";
        // The ini file gets backslash paths while the files are written with slashes, so the
        // reader has to convert them.
        std::string prefix = sub.empty() ? "" : sub + "\\";
        if (!dice.Chance(10)) {
            ini += "HelpContents=" + prefix + "toc.hhc\r\n";
            base.Write(helpBase + "/" + sub + "/toc.hhc", Header(dice) + ContentsList(dice, 1) + Footer(dice));
        }
        if (!dice.Chance(10)) {
            ini += "HelpIndex=" + prefix + "idx.hhk\r\n";
            base.Write(helpBase + "/" + sub + "/idx.hhk", Header(dice) + IndexList(dice, 1) + Footer(dice));
        }
        if (!dice.Chance(10)) {
            ini += "HelpSearch=" + prefix + "find.hhs\r\n";
            base.Write(helpBase + "/" + sub + "/find.hhs", SearchFile(dice));
        }
        base.Write(iniFile, ini);
    }

    std::vector<std::string> Outputs() {
        std::vector<std::string> texts;
        for (const char* name : {HelpContentsOutput, HelpIndexOutput, HelpSearchOutput}) {
            std::string path = base.File(std::string("homepage/") + name);
            // A marker stands for a missing output, so that one placement writing a file and the
            // other none shows as a difference. The file is then removed, or the second run could
            // pass on the output of the first.
            texts.push_back(fs::exists(path) ? ReadTextFile(path) : "(none)");
            fs::remove(path);
        }
        return texts;
    }
};

TEST_P(HelpAggregationRandom, IndexedAndLiteralPlacementWriteTheSameOutputs) {
    Dice dice(static_cast<uint64_t>(GetParam()));
    fs::create_directories(base.File("homepage"));
    unsigned extensions = 2 + dice(3);
    for (unsigned e = 0; e < extensions; ++e) {
        std::string directory = "ext" + std::to_string(e);
        fs::create_directories(base.File(directory));
        AddTestExtension(ws, instance.set, ("/" + directory).c_str(), base.File(directory));
        WriteHelp(dice, directory + "/help.ini", directory, dice.Chance(50) ? "help" : "");
        // A second ini file lets one extension bring two files of the same kind.
        if (dice.Chance(30))
            WriteHelp(dice, directory + "/more.ini", directory, "more");
    }
    // The server's own help, read after the first extension's.
    if (dice.Chance(80))
        WriteHelp(dice, "ext0/tzkwexd.ini", "html", "own");
    if (dice.Chance(60))
        WriteHelp(dice, "ini/loose.ini", "ini", "");

    // This run builds the configuration that the literal run takes over below, so it must come
    // first. Both then read the same files.
    SetupAgentConfiguration(ws);
    std::vector<std::string> indexed = Outputs();
    LiteralHelpInsertion literal;
    AggregateHelpFilesWith(ws, ws->AgentConfiguration, literal);
    std::vector<std::string> plain = Outputs();
    EXPECT_EQ(indexed[0], plain[0]) << "contents";
    EXPECT_EQ(indexed[1], plain[1]) << "index";
    EXPECT_EQ(indexed[2], plain[2]) << "search";
}

// The end is exclusive: seeds 1 to 300. The seed is the whole parameter, so one failing case can
// be run again alone.
INSTANTIATE_TEST_SUITE_P(Seeds, HelpAggregationRandom, ::testing::Range(1, 301));

}  // namespace
