// The per-mode run of the graphics tests, their mode parameters and the
// mode-string reading.
#include "tc/video/VideoTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/linux/osvideo.h"
#include "xml/xmldef.h"

#include <cstdlib>

static ClassRegistrar<VideoTest> VideoTestClassRegistrar;

namespace {

const char* const requestFile = "videotest.xml";

// Puts the screen back in the mode kept before the first switch when a
// run leaves early with an error; the normal end restores it itself.
class ModeRestore {
public:
    ModeRestore() = default;
    ModeRestore(const ModeRestore&) = delete;
    ModeRestore& operator=(const ModeRestore&) = delete;
    ~ModeRestore() {
        if (!armed)
            return;
        // Nothing may leave a destructor: the run's own error is on its way.
        try {
            RestoreVideoMode();
        } catch (const JvrError& error) {
            dbgprintf("video mode not restored after a failed run: %s\n", error.GetCaption().c_str());
        } catch (...) {
            dbgprintf("video mode not restored after a failed run\n");
        }
    }
    void Arm() { armed = true; }
    // Restores now; an error of the restore is the run's.
    void RestoreNow() {
        armed = false;
        RestoreVideoMode();
    }

private:
    bool armed = false;
};

// The number at the start of the text, as atoi reads it.
int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

// Drops everything up to and including the first `separator`; nothing
// changes when there is none.
bool CutThrough(std::string& text, char separator) {
    std::string::size_type at = text.find(separator);
    if (at == std::string::npos)
        return false;
    text.erase(0, at + 1);
    return true;
}

}  // namespace

bool ModeSelected(const std::string& value) { return value == "1" || value == "on"; }

VideoTest::VideoTest() = default;

VideoTest::VideoTest(const std::string& name, Device* device) : Test(name, device) { videoDevice = GetVideoDevice(); }

VideoTest::VideoTest(const VideoTest& other) : Test(other) { videoDevice = GetVideoDevice(); }

void VideoTest::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Test::ReadAndWrite(stream, dir, version);
}

Persistent* VideoTest::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

VideoDevice* VideoTest::GetVideoDevice() { return dynamic_cast<VideoDevice*>(GetDevice()); }

bool VideoTest::DoRunSingleMode(const XmlObject&) { return true; }

void VideoTest::AddModesParameters(XmlObject& test) const {
    const VideoDevice* device = dynamic_cast<const VideoDevice*>(GetDevice());
    if (!device)
        return;
    const VideoDevice::Strings& modes = device->GetSoftwareSupportedVideoModes();
    XmlObject parameter;
    parameter.SetTag(xmldef::parameter);
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const std::string& mode = modes[i];
        std::string shown = mode.substr(0, mode.find('-'));
        parameter.SetAttribute(xmldef::name, mode);
        parameter.SetAttribute(xmldef::caption, shown.empty() ? shown : shown.substr(1));
        parameter.SetAttribute(xmldef::description, shown);
        parameter.SetAttribute(xmldef::type, xmldef::bool_x);
        parameter.SetAttribute(xmldef::defaultValue, i == 0 ? "1" : "0");
        test.AddObject(parameter);
    }
}

void VideoTest::GetModeNumFromString(std::string mode, int& width, int& height, int& depth, int& index) const {
    if (!mode.empty())
        mode.erase(0, 1);
    dbgprintf("GetModeNumFromString VidMode %s\n", mode.c_str());
    width = LeadingNumber(mode);
    if (CutThrough(mode, 'x'))
        dbgprintf("GetModeNumFromString VidMode %s\n", mode.c_str());
    height = LeadingNumber(mode);
    if (CutThrough(mode, 'x'))
        dbgprintf("GetModeNumFromString VidMode %s\n", mode.c_str());
    depth = LeadingNumber(mode);
    if (CutThrough(mode, '-'))
        dbgprintf("GetModeNumFromString index %s\n", mode.c_str());
    index = LeadingNumber(mode);
    dbgprintf("x %d y %d bpp %d\n", width, height, depth);
}

bool VideoTest::DoRun(const XmlObject& request) {
    videoDevice = GetVideoDevice();
    PromptUser(Translate("Press the displayed number on next video window to pass, or any other key to fail"),
               Translate("OK"), "", "", "");
    VideoDevice::Strings modes;
    if (videoDevice)
        modes = videoDevice->GetSoftwareSupportedVideoModes();

    XmlObject copy(request);
    if (!copy.SaveToFile(requestFile))
        dbgprintf("cannot write %s\n", requestFile);

    if (modes.empty())
        return DoRunSingleMode(request) || !IsCanceled();

    ModeRestore restore;
    bool noneSelected = true;
    for (const std::string& mode : modes) {
        if (!ModeSelected(request.GetAttributeValue(mode, "0")))
            continue;
        if (noneSelected) {
            SaveVideoMode();
            restore.Arm();
            noneSelected = false;
        }
        dbgprintf("select mode %s\n", mode.c_str());
        int width = 0, height = 0, depth = 0, index = 0;
        GetModeNumFromString(mode, width, height, depth, index);
        SetVideoMode(width, height, depth, index);
        // A cancelled run stops here; the guard puts the mode back.
        if (!DoRunSingleMode(request) && IsCanceled())
            return false;
    }
    if (noneSelected)
        return DoRunSingleMode(request) || !IsCanceled();
    restore.RestoreNow();
    return true;
}
