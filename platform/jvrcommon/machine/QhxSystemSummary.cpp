// The system summary: what the operating system says about itself. A profile
// may hold its own "root/etc/os-release"; otherwise the summary describes the
// operating system this process runs on, read from /etc/os-release (never
// written).
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineText.h"
#include "xml/TextHelpers.h"
#include "xml/XmlObject.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <map>

namespace {

const char* const realOsRelease = "/etc/os-release";

// A value of os-release: the text after "=", with one level of double or
// single quotes removed; inside double quotes a backslash keeps the next
// character as it is.
std::string OsReleaseValue(const std::string& text) {
    if (text.empty() || (text[0] != '"' && text[0] != '\''))
        return text;
    char quote = text[0];
    std::string value;
    for (std::string::size_type i = 1; i < text.size() && text[i] != quote; ++i) {
        if (quote == '"' && text[i] == '\\' && i + 1 < text.size())
            ++i;
        value += text[i];
    }
    return value;
}

// The KEY=value lines of an os-release file; comments and other lines are
// passed over.
std::map<std::string, std::string> ParseOsRelease(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::string::size_type at = 0;
    while (at < text.size()) {
        std::string::size_type end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && IsSpaceCharacter(line.back()))
            line.pop_back();
        std::string::size_type equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        fields[line.substr(0, equals)] = OsReleaseValue(line.substr(equals + 1));
    }
    return fields;
}

std::string ReadOsRelease() {
    std::vector<uint8_t> bytes;
    MachineSource source = CurrentMachine();
    if (source.kind == MachineSource::RealMachine ||
        !ReadMachineFile(source, ProfileRootName(realOsRelease), "", bytes)) {
        MachineSource thisMachine;
        thisMachine.kind = MachineSource::RealMachine;
        if (!ReadMachineFile(thisMachine, "", realOsRelease, bytes))
            bytes.clear();
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string qhxGetSystemSummary() {
    std::map<std::string, std::string> fields = ParseOsRelease(ReadOsRelease());

    XmlObject system;
    system.SetTag(xmldef::structure);
    system.AddAttribute(xmldef::name, smbdef::operatingSystem);
    system.AddAttribute(xmldef::caption, "Operating System");
    struct Field {
        const char* property;
        const char* caption;
        const char* key;
    };
    const Field rows[] = {
        {smbdef::osCommercialName, "Operating System", "NAME"},
        {smbdef::osVendorVersion, "Version", "VERSION_ID"},
    };
    // A field the file does not name is left out, so readers see it missing.
    for (const Field& row : rows) {
        auto field = fields.find(row.key);
        if (field != fields.end())
            system.AddProperty(row.property, row.caption, CleanMachineText(field->second), xafPhysical);
    }

    XmlObject summary;
    summary.SetTag(xmldef::structure);
    summary.AddAttribute(xmldef::name, smbdef::systemSummary);
    summary.AddAttribute(xmldef::caption, "System Summary");
    summary.AddObject(system);
    return summary.GetXmlString();
}
