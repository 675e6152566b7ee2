// The miscellaneous OS information: the kernel's loaded modules, its process
// count and the mounted file systems, read from the kernel's "/proc/modules",
// "/proc/loadavg" and "/proc/mounts" of the machine (a profile keeps copies
// under "root/"). Every file is only read.
#include "platform/jvrcommon/qhx.h"

#include "platform/jvrcommon/base/JvrStrings.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "platform/jvrcommon/machine/MachineText.h"
#include "xml/XmlObject.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const modulesPath = "/proc/modules";
const char* const loadPath = "/proc/loadavg";
const char* const mountsPath = "/proc/mounts";

bool ReadRootFile(const MachineSource& source, const char* path, std::string& text) {
    std::vector<uint8_t> bytes;
    if (!ReadMachineFile(source, ProfileRootName(path), MachineRootFile(source, path), bytes))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// The blank-separated fields of each line of a kernel table.
std::vector<std::vector<std::string>> TableLines(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        std::string word;
        while (words >> word)
            fields.push_back(word);
        if (!fields.empty())
            lines.push_back(fields);
    }
    return lines;
}

// The kernel writes blanks, tabs, newlines and backslashes of a mount path
// as three octal digits after a backslash ("\040").
std::string MountPath(const std::string& text) {
    std::string path;
    for (std::string::size_type i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && text[i + 2] >= '0' &&
            text[i + 2] <= '7' && text[i + 3] >= '0' && text[i + 3] <= '7') {
            path += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0'));
            i += 3;
        } else {
            path += text[i];
        }
    }
    return path;
}

XmlObject NewStructure(const char* name, const char* caption) {
    XmlObject structure;
    structure.SetTag(xmldef::structure);
    structure.AddAttribute(xmldef::name, name);
    structure.AddAttribute(xmldef::caption, caption);
    return structure;
}

// "name size uses dependencies state address": one property per module,
// its size in bytes as value.
void AddModules(const MachineSource& source, XmlObject& info) {
    std::string text;
    if (!ReadRootFile(source, modulesPath, text))
        return;
    XmlObject modules = NewStructure(smbdef::kernelModules, "Loaded Modules");
    for (const std::vector<std::string>& fields : TableLines(text)) {
        std::string name = CleanMachineText(fields[0]);
        modules.AddProperty(name, name, fields.size() > 1 ? CleanMachineText(fields[1]) : std::string(), xafPhysical);
    }
    info.AddObject(modules);
}

// "load1 load5 load15 running/total lastpid": the number of processes (and
// threads) and of those running.
void AddProcesses(const MachineSource& source, XmlObject& info) {
    std::string text;
    if (!ReadRootFile(source, loadPath, text))
        return;
    std::vector<std::vector<std::string>> lines = TableLines(text);
    if (lines.empty() || lines[0].size() < 4)
        return;
    unsigned running = 0, total = 0;
    char end = 0;
    if (std::sscanf(lines[0][3].c_str(), "%u/%u%c", &running, &total, &end) != 2)
        return;
    XmlObject processes = NewStructure(smbdef::ProcessInfo, "Processes");
    processes.AddProperty(smbdef::processCount, "Processes", strprintf("%u", total), xafPhysical);
    processes.AddProperty(smbdef::runningProcesses, "Running", strprintf("%u", running), xafPhysical);
    info.AddObject(processes);
}

// "device mount-point type options dump pass": one property per mount, the
// mount point as caption and the type and device as value.
void AddMounts(const MachineSource& source, XmlObject& info) {
    std::string text;
    if (!ReadRootFile(source, mountsPath, text))
        return;
    XmlObject mounts = NewStructure(smbdef::fsMounts, "Mounted File Systems");
    unsigned n = 0;
    for (const std::vector<std::string>& fields : TableLines(text)) {
        if (fields.size() < 3)
            continue;
        mounts.AddProperty(strprintf("mount%u", n++), CleanMachineText(MountPath(fields[1])),
                           CleanMachineText(fields[2] + " " + MountPath(fields[0])), xafPhysical);
    }
    info.AddObject(mounts);
}

}  // namespace

std::string qhxGetMiscOSInfo() {
    try {
        MachineSource source = CurrentMachine();
        XmlObject info = NewStructure(smbdef::miscOSInfo, "Miscellaneous OS Information");
        AddModules(source, info);
        AddProcesses(source, info);
        AddMounts(source, info);
        return info.GetXmlString();
    } catch (...) {
        return std::string();
    }
}
