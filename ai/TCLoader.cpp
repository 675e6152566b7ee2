#include "xml/DebugOutput.h"
#include "ai/DiagConfig.h"
#include "ai/Dir.h"
#include "ai/TCAgent.h"
#include "xml/TextHelpers.h"

#include <memory>

namespace {

struct LibraryNameRule {
    const char* prefix;
    unsigned prefixLength;
    const char* extension;
};

const LibraryNameRule libraryNames[] = {{"libcheck", 8, ".so"}, {"libcheck", 8, ".dll"}};

// The text from the last '.' (not counting the first character), or the
// whole name when there is none.
std::string ExtensionPart(const std::string& name) {
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(dot);
}

bool IsComponentLibrary(const std::string& name) {
    std::string extension = ExtensionPart(name);
    for (const LibraryNameRule& rule : libraryNames)
        if (name.size() >= rule.prefixLength && compare_nocase(name, rule.prefix, rule.prefixLength) == 0 &&
            compare_nocase(extension, rule.extension) == 0)
            return true;
    return false;
}

// The component's entry in diagconfig.xml: a `tc` child whose `name` is the
// file name (compared as it is, never pasted into a filter).
const XmlObject* ConfigEntry(const XmlObject& config, const std::string& name, const char* flag) {
    for (const XmlObject* tc : config.FindMatchingObjects("tc", ""))
        if (tc->CompareAttributeValue("name", name) == 0 && tc->CompareAttributeValue(flag, "1") == 0)
            return tc;
    return nullptr;
}

}  // namespace

std::string TCLoader::LoadTCs(std::vector<TCAgent*>& list, XmlObject& /*config*/) {
    XmlObject settings = ReadDiagConfigFile();
    bool hasRoot = !settings.GetTag().empty();
    std::unique_ptr<Dir> dir(Dir::newDir("./"));
    while (dir->hasMoreFiles()) {
        std::string name = dir->nextFile();
        if (!IsComponentLibrary(name))
            continue;
        if (hasRoot && !ConfigEntry(settings, name, "load"))
            continue;
        std::string debug = ConfigEntry(settings, name, "debug") ? "1" : "0";
        std::string factory = ConfigEntry(settings, name, "factory") ? "1" : "0";
        dbgprintf("loading <%s>: ", name.c_str());
        TCAgent* agent = new TCAgent(name.c_str(), debug, factory);
        dbgprintf("add agent to the list\n");
        list.push_back(agent);
    }
    return "";
}
