// Graphics-controller discovery: the display controllers of the PCI
// summary, the X server's modes and the probe program's lines.
#include "tc/video/linux/VideoDiscovery.h"

#include "xml/DebugOutput.h"
#include "platform/outside/OutsideProgram.h"
#include "platform/jvrcommon/base/StringParseUtility.h"
#include "xml/Translator.h"
#include "tc/video/linux/VidModeServer.h"
#include "tc/video/VideoDevice.h"
#include "xml/XmlObject.h"
#include "platform/jvrcommon/qhx.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "xml/xmldef.h"

#include <cstdlib>
#include <memory>

namespace {

// "./gfxsense" from the working directory (the program's directory).
const char* const probeProgram = "./gfxsense";
// Used as an fgets buffer size, so a piece holds at most 179 characters. A longer probe line is
// cut, and ApplyProbeLine gets the rest as a line of its own, with its own first token as the key.
const std::size_t probeBuffer = 180;
int probeTimeout = 10000;

using Setter = void (VideoDevice::*)(const std::string&);

// One key of the probe's output and the setter that takes its value unchanged. Keys whose value
// needs converting or filtering are handled in ApplyProbeLine before the table is searched.
struct ProbeKey {
    const char* key;
    Setter set;
};

// Compared with the whole key, case included. OEMNAME and VENDORNAME both go to SetVendor, in the
// order in which the probe prints them.
const ProbeKey probeKeys[] = {
    {"OEMNAME", &VideoDevice::SetVendor},
    {"VENDORNAME", &VideoDevice::SetVendor},
    {"PRODNAME", &VideoDevice::SetProductName},
    {"MONMANUFACTURER", &VideoDevice::SetMonitorManufacturer},
    {"MONID", &VideoDevice::SetMonitorID},
    {"MONSERIAL", &VideoDevice::SetMonitorSerial},
    {"MONYEAR", &VideoDevice::SetMonitorYear},
    {"MONWEEK", &VideoDevice::SetMonitorWeek},
    {"SIGNALTYPE", &VideoDevice::SetMonitorSyncSignal},
    {"MONSCREENHORIZONTAL", &VideoDevice::SetMonitorHorizontal},
    {"MONSCREENVERTICAL", &VideoDevice::SetMonitorVertical},
    {"GAMMA", &VideoDevice::SetGamma},
};

// The value counts kilobytes. Up to and including 1024 it stays in KB; above that it is divided
// and the remainder dropped: 1024 gives "1024KB", 1536 gives "1MB", 65536 gives "64MB". A value
// without leading digits reads as 0 and gives "0KB".
std::string MemoryText(const std::string& value) {
    long kilobytes = std::atol(value.c_str());
    if (kilobytes <= 1024)
        return "Video Memory Size = " + StringParseUtility::LongToString(kilobytes, 10) + "KB";
    return "Video Memory Size = " + StringParseUtility::LongToString(kilobytes / 1024, 10) + "MB";
}

// The base class of a PCI class code (its first two hexadecimal digits)
// is 03 for a display controller.
bool IsDisplayController(const std::string& classCode) { return classCode.compare(0, 2, "03") == 0; }

// The index starts at 0 and the shown number at 1, so index 1 is "Graphics Controller 2". The
// first four captions are translated whole; from index 4 on, only the words are translated and the
// number is appended, as in "Graphics Controller 5".
std::string ControllerCaption(unsigned index) {
    static const char* const captions[] = {"Primary Graphics Controller", "Graphics Controller 2",
                                           "Graphics Controller 3", "Graphics Controller 4"};
    if (index < 4)
        return Translate(captions[index]);
    return Translate("Graphics Controller") + " " + std::to_string(index + 1);
}

}  // namespace

int ProbeTimeoutMilliseconds() { return probeTimeout; }
void SetProbeTimeoutMilliseconds(int milliseconds) { probeTimeout = milliseconds; }

// Each round starts at a character that is no delimiter, so no empty token is ever added: "A::b"
// split at ":" gives "A" and "b". Tokens already in the vector stay in front.
void VidTokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& delimiters) {
    std::string::size_type start = text.find_first_not_of(delimiters);
    while (start != std::string::npos) {
        std::string::size_type end = text.find_first_of(delimiters, start);
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = text.find_first_not_of(delimiters, end);
    }
}

std::vector<std::string> ReadLikeFgets(const std::string& text, std::size_t bufferSize) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t take = 0;
        // Needs a bufferSize of at least 2, because `take` must reach 1 for `at` to move on. The
        // newline is counted before the break, so it stays at the end of its line; a last line
        // without one is returned as it is.
        while (take + 1 < bufferSize && at + take < text.size()) {
            ++take;
            if (text[at + take - 1] == '\n')
                break;
        }
        lines.push_back(text.substr(at, take));
        at += take;
    }
    return lines;
}

void ApplyProbeLine(VideoDevice* device, const std::string& line) {
    std::vector<std::string> tokens;
    // The colon, the blank and the newline all separate, so the value is the second token alone
    // and ends at the next of them. A line without a second token changes nothing.
    VidTokenize(line, tokens, ": \n");
    if (tokens.size() < 2 || tokens[1].empty())
        return;
    const std::string& key = tokens[0];
    const std::string& value = tokens[1];
    if (key == "VESAVERSION") {
        // When the second token is just the word, it is no version and is passed over.
        if (value != "Vesa" && value != "VESA")
            device->SetVesaVersion(value);
    } else if (key == "PRODREVISION") {
        device->SetProductRevision(value == "00" ? "0" : value);
    } else if (key == "MEMORY") {
        device->SetMemory(MemoryText(value));
    } else {
        for (const ProbeKey& row : probeKeys)
            if (key == row.key)
                (device->*row.set)(value);
    }
    // These two tests stand outside the chain above and look for a part of the key, so any key
    // containing the word adds to the list. A key containing both words adds its value to both
    // lists.
    if (key.find("TIMING") != std::string::npos)
        device->AddVideoTimings(value);
    if (key.find("MODE") != std::string::npos)
        device->AddHardwareVideoMode(value);
}

void GetXServerInfo(VideoDevice* device) {
    VidModeSession session;
    if (!session.Opened()) {
        dbgprintf("vidpciid GetXServerInfo() XopenDisplay returned NULL\n");
        return;
    }
    // Mode lines carry no depth, so the default depth of the screen is written into each mode
    // text.
    int depth = session.Server().DefaultDepthOf(session.Connection(), session.Screen());
    // A server without the extension has no mode lines to give.
    if (!session.Server().QueryExtension(session.Connection()) || !session.ReadModeLines()) {
        dbgprintf("vidpciid GetXServerInfo() XF86VidModeGetAllModeLines returned modes NULL\n");
        return;
    }
    for (int i = 0; i < session.ModeCount(); ++i) {
        const XF86VidModeModeInfo* mode = session.Mode(i);
        std::string text = strprintf("m%dx%dx%d", mode->hdisplay, mode->vdisplay, depth);
        dbgprintf("xf86vidmode %d : %s\n", i, text.c_str());
        device->AddSoftwareVideoMode(text);
    }
}

void ProbeVideoHardware(VideoDevice* device) {
    // Done before the probe starts: the modes of the X server stay on the device even when the
    // probe fails and the method returns early.
    GetXServerInfo(device);
    OutsideProgramOutput probe = RunOutsideProgramWithText({probeProgram}, "", probeTimeout);
    // Only a probe that ended with status 0 said what it knows: no line of
    // one that could not start, lost its output, was ended at its time-out,
    // crashed or ended with another status is taken.
    if (!probe.result.started || probe.result.outputLost || probe.result.timedOut || probe.result.exitCode != 0) {
        dbgprintf("%s %s\n", probeProgram, OutsideProgramFailure(probe.result).c_str());
        return;
    }
    for (const std::string& line : ReadLikeFgets(probe.out, probeBuffer))
        ApplyProbeLine(device, line);
}

std::string VidPciId(TestComponent::DeviceSet& devices) {
    XmlObject summary(qhxGetPCISummary());
    GetOS_PCIInfo(summary);
    // Counts the devices accepted by the set, not the controllers seen, so the caption numbers
    // have no gaps.
    unsigned found = 0;
    for (XmlObject* classCode : summary.FindMatchingObjects("structure/property", "@name='classCode'")) {
        // The search finds the classCode property itself; the other properties of the same PCI
        // function are its siblings and are read through the parent.
        XmlObject* function = classCode->GetParentObject();
        if (!function || !IsDisplayController(classCode->GetAttributeValue(xmldef::value, "")))
            continue;
        std::string friendlyName = function->GetXpathValue("property[@name='friendlyName']/@value", "");
        std::string bus = function->GetXpathValue("property[@name='bus']/@value", "");
        std::string number = function->GetXpathValue("property[@name='device']/@value", "");
        std::string pciFunction = function->GetXpathValue("property[@name='function']/@value", "");
        std::string slot = function->GetXpathValue("property[@name='slotNumber']/@value", "");
        std::string busInfo =
            strprintf("Bus %s, Device %s, Function %s", bus.c_str(), number.c_str(), pciFunction.c_str());
        if (qhxIsHealthAvailable())
            busInfo += "Slot " + slot;
        dbgprintf("friendlyName:%s %s\n", friendlyName.c_str(), busInfo.c_str());

        std::unique_ptr<VideoDevice> owned(new VideoDevice("Video"));
        VideoDevice* device = owned.get();
        // When the set refuses the device, `owned` still holds it and deletes it at the end of
        // this round.
        if (!devices.insert(device).second)
            continue;
        // From here on the set holds the device. The release comes after the insertion, so an
        // insertion that throws does not leak it.
        owned.release();
        device->SetCardName(friendlyName);
        device->SetDescription(friendlyName);
        device->SetCaption(ControllerCaption(found));
        device->SetBusInfo(busInfo);
        ProbeVideoHardware(device);
        ++found;
    }
    return "";
}
