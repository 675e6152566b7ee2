// Parsing and writing a survey-like document of about 1 MB with the
// library's own parser and writer, and with plancast's XML library, beside
// expat (SAX, no tree) and pugixml (DOM) on the same text, so that the ratios
// come from one run; a path search over the tree beside pugixml's.
#include "Utils/plancast/lib/XmlDocument.h"
#include "xml/XmlObject.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#include <pugixml.hpp>

#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The running device index ends each device name, which makes the names unique: device 7 falls in
// category 7 % 5 = 2 and is called network7. The searches depend on this when they expect exactly
// one match.
std::string SurveyDocument() {
    static const char* const categories[] = {"memory", "storage", "network", "processor", "video"};
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
        << "<survey host=\"server01\" date=\"2024-05-17 10:22:31\" version=\"7.2.0\">\n";
    int device = 0;
    // The size is tested only between devices, so the text ends with a complete category, a little
    // past 1,048,576 bytes.
    while (out.tellp() < 1024 * 1024) {
        const char* category = categories[device % 5];
        out << "  <category name=\"" << category << "\" caption=\"" << category << " devices\">\n"
            << "    <device name=\"" << category << device << "\" caption=\"Device &amp; slot " << device
            << "\" techDetail=\"1\">\n";
        // std::hex stays set on the stream, so std::dec has to follow the value; without it the
        // eleventh property would be named propa instead of prop10. For device 7 and p 2 the value
        // is 7 * 977 + 2 * 31 = 6901, written 0x1af5.
        for (int p = 0; p < 12; ++p)
            out << "      <property name=\"prop" << p << "\" caption=\"Property number " << p << "\" value=\"0x"
                << std::hex << (device * 977 + p * 31) << std::dec << "\" logical=\"1\"/>\n";
        out << "      <description>Controller at bus " << device % 7 << ", function " << device % 3
            << " &lt;primary&gt; with &quot;firmware&quot; 2.1</description>\n"
            << "      <!-- probed by the survey -->\n"
            << "    </device>\n"
            << "  </category>\n";
        ++device;
    }
    out << "</survey>\n";
    return out.str();
}

// Built on the first call and then shared. The benchmarks ask for it before their loops, which
// keeps its construction out of the timing.
const std::string& Document() {
    static const std::string document = SurveyDocument();
    return document;
}

// The name of the survey's last device, the one a search has to reach.
std::string LastDeviceName() {
    const std::string& text = Document();
    // The 14 is the length of the search text, so `at` lands on the first character of the name,
    // and the copy ends before the closing quote.
    std::string::size_type at = text.rfind("<device name=\"") + 14;
    return text.substr(at, text.find('"', at) - at);
}

// The survey's categories, the children a whole parse gives its root.
unsigned CategoryCount() {
    const std::string& text = Document();
    unsigned count = 0;
    // Closing tags begin with </ and do not match, which leaves one hit for each category.
    for (std::string::size_type at = text.find("<category "); at != std::string::npos;
         at = text.find("<category ", at + 1))
        ++count;
    return count;
}

// True when nothing but white space follows `end`, where a parse stopped.
bool AtEnd(const char* end) {
    // The zero byte is not white space, so the scan stops at the end of the string at the latest;
    // `end` must point into zero-terminated text.
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    return *end == '\0';
}

void BM_ParseTextxml(benchmark::State& state) {
    const std::string& text = Document();
    const unsigned categories = CategoryCount();
    for (auto _ : state) {
        // A new object each round, so that every parse starts from an empty tree and the release
        // of the tree is timed with it.
        XmlObject element;
        // A parse that throws, stops short or loses elements fails the run,
        // as the peers' do.
        try {
            if (!AtEnd(element.Parse(text.c_str()))) {
                state.SkipWithError("the parse stopped before the end of the document");
                break;
            }
        } catch (const std::exception& error) {
            static std::string message;
            message = std::string(error.what()).substr(0, 200);  // the message quotes the text
            state.SkipWithError(message.c_str());
            break;
        }
        if (element.GetNumberOfObjects() != categories) {
            state.SkipWithError("the parse did not read every category");
            break;
        }
        benchmark::DoNotOptimize(element.GetNumberOfObjects());
    }
    // Counts input bytes, as the other parse benchmarks do, which makes the reported bytes per
    // second directly comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseTextxml)->Unit(benchmark::kMillisecond);

struct SaxCounts {
    long elements = 0;
    long attributes = 0;
    long textBytes = 0;
};

void XMLCALL StartElement(void* data, const XML_Char*, const XML_Char** attributes) {
    auto* counts = static_cast<SaxCounts*>(data);
    ++counts->elements;
    // expat passes names and values in turn, closed by a null pointer, so a step of two counts one
    // attribute: the four attributes of a property element are eight pointers and the null.
    for (; *attributes; attributes += 2)
        ++counts->attributes;
}

void XMLCALL EndElement(void*, const XML_Char*) {}

// expat may deliver one run of text in several calls, and the pieces are not zero-terminated, so
// the lengths are added up. White space between elements arrives here too.
void XMLCALL Characters(void* data, const XML_Char*, int length) { static_cast<SaxCounts*>(data)->textBytes += length; }

void BM_ParseExpat(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        SaxCounts counts;
        // The text is ASCII; expat has no Shift_JIS decoder of its own.
        XML_Parser parser = XML_ParserCreate("ISO-8859-1");
        XML_SetUserData(parser, &counts);
        XML_SetElementHandler(parser, StartElement, EndElement);
        XML_SetCharacterDataHandler(parser, Characters);
        // XML_TRUE marks the buffer as the last one, so an element still open at its end is
        // reported as an error.
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) != XML_STATUS_OK)
            state.SkipWithError(XML_ErrorString(XML_GetErrorCode(parser)));
        XML_ParserFree(parser);
        benchmark::DoNotOptimize(counts.elements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseExpat)->Unit(benchmark::kMillisecond);

void BM_ParsePugixml(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        pugi::xml_document document;
        // load_buffer parses a copy it makes itself, which leaves the shared text unchanged for
        // the next round; the copying is part of the time.
        pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
        if (!result)
            state.SkipWithError(result.description());
        benchmark::DoNotOptimize(document.first_child());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePugixml)->Unit(benchmark::kMillisecond);

void BM_ParsePlancast(benchmark::State& state) {
    const std::string& text = Document();
    for (auto _ : state) {
        xml::XmlDocument document;
        document.Parse(text, true);
        benchmark::DoNotOptimize(document.GetNumberOfNestedObjects());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParsePlancast)->Unit(benchmark::kMillisecond);

void BM_SearchPlancast(benchmark::State& state) {
    xml::XmlDocument document;
    // Parsed once before the loop, so that only the search is timed.
    document.Parse(Document(), true);
    const std::string path = "category/device[@name='" + LastDeviceName() + "']";
    for (auto _ : state) {
        std::vector<xml::XmlElement*> found = document.FindElements(path);
        if (found.size() != 1)
            state.SkipWithError("the last device was not found");
        benchmark::DoNotOptimize(found.data());
    }
}
BENCHMARK(BM_SearchPlancast)->Unit(benchmark::kMicrosecond);

void BM_SearchPugixml(benchmark::State& state) {
    pugi::xml_document document;
    document.load_buffer(Document().data(), Document().size());
    // pugixml's default options leave the XML declaration out of the tree, so the first child is
    // the survey element. The path is relative to it and begins with its category children.
    pugi::xml_node survey = document.first_child();
    const std::string path = "category/device[@name='" + LastDeviceName() + "']";
    for (auto _ : state) {
        // The path is given as text every time, as to FindElements.
        pugi::xpath_node found = survey.select_node(path.c_str());
        if (!found)
            state.SkipWithError("the last device was not found");
        benchmark::DoNotOptimize(found.node());
    }
}
BENCHMARK(BM_SearchPugixml)->Unit(benchmark::kMicrosecond);

void BM_WriteTextxml(benchmark::State& state) {
    XmlObject element;
    element.Parse(Document().c_str());
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = element.GetXmlString();
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    // The rate is over the bytes written, since a writer's output may differ in length from the
    // text that was parsed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteTextxml)->Unit(benchmark::kMillisecond);

struct StringWriter : pugi::xml_writer {
    std::string text;
    // pugixml hands over its output in pieces, so each call has to append.
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

void BM_WritePugixml(benchmark::State& state) {
    pugi::xml_document document;
    document.load_buffer(Document().data(), Document().size());
    std::size_t bytes = 0;
    for (auto _ : state) {
        StringWriter writer;
        document.save(writer, "  ");
        bytes = writer.text.size();
        benchmark::DoNotOptimize(writer.text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WritePugixml)->Unit(benchmark::kMillisecond);

}  // namespace
