// The mode test, its unattended form and the palette test: their
// descriptions and runs through the video-mode seam (VidModeServer.h).
#include "tc/video/ModeTests.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "xml/PersistentClassRegistry.h"
#include "xml/Translator.h"
#include "tc/video/linux/VidModeServer.h"
#include "tc/video/videoxml.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cstdio>

// Switches the display through its video modes, holds each for five seconds and puts back the mode
// that was in force before. ModeTest offers the modes as parameters, switches to the ones the
// request selects and returns to the original after each. UnattendedModeTest asks nothing, steps
// through the server's own sequence and returns once at the end. Both work through a
// VidModeSession, which must be open and have read its mode lines before a mode is used, and both
// report failures as JvrError with a short caption while the details go to the debug output.
static ClassRegistrar<ModeTest> ModeTestClassRegistrar;
static ClassRegistrar<UnattendedModeTest> UnattendedModeTestClassRegistrar;
static ClassRegistrar<PalletteTest> PalletteTestClassRegistrar;

namespace {

// The caption and description are shared by ModeTest and UnattendedModeTest.
const char* const modeCaption = "Mode Test/Glut";
const char* const modeDescription =
    "This test verifies the functionality of the graphics system to change to a particular graphics mode using RGB "
    "shading and rectangles";
const char* const noDisplay = "Xwindows soft error";
const char* const modeFailure = "Mode test";
const char* const separator = "========================================\n";
// How long each mode stays on the screen.
const short modeShowMs = 5000;

// "<width>x<height> <MHz>MHZ".
std::string ModeName(const XF86VidModeModeInfo& mode) {
    char text[64];
    // The dot clock is in kHz and the division drops the fraction: 640 by 480 at 25175 kHz reads
    // "640x480 25MHZ".
    std::snprintf(text, sizeof text, "%dx%d %dMHZ", mode.hdisplay, mode.vdisplay,
                  static_cast<int>(mode.dotclock / 1000));
    return text;
}

void DumpMode(const XF86VidModeModeInfo& mode) {
    dbgprintf("dotclock=%u\n", mode.dotclock);
    dbgprintf("hdisplay=%d hsyncstart=%d hsyncend=%d htotal=%d hskew=%d\n", mode.hdisplay, mode.hsyncstart,
              mode.hsyncend, mode.htotal, mode.hskew);
    dbgprintf("vdisplay=%d vsyncstart=%d vsyncend=%d vtotal=%d\n", mode.vdisplay, mode.vsyncstart, mode.vsyncend,
              mode.vtotal);
    dbgprintf("flags=%u privsize=%d\n", mode.flags, mode.privsize);
    dbgprintf("%s", separator);
}

// Raises the mode test's failure after its debug line.
[[noreturn]] void Raise(const char* caption, const char* debug) {
    // Several causes share one caption, so this line is what tells them apart afterwards.
    dbgprintf("%s", debug);
    throw JvrError(caption, "");
}

// The mode in force, as a mode to return to.
XF86VidModeModeInfo CurrentMode(VidModeSession& session) {
    int dotclock = 0;
    XF86VidModeModeLine line{};
    if (!session.Server().GetModeLine(session.Connection(), session.Screen(), &dotclock, &line))
        Raise(modeFailure, "Unable to get current mode info\n");
    // The server reports the dot clock apart from the timings, while SwitchToMode takes a single
    // record with both.
    return ModeInfoFromLine(dotclock, line);
}

void ReturnTo(VidModeSession& session, XF86VidModeModeInfo& original) {
    if (!session.Server().SwitchToMode(session.Connection(), session.Screen(), &original))
        Raise(modeFailure, "Unable to restore original video mode\n");
    // The viewport is the part of the screen that the mode shows; it goes back to the top left
    // corner once the original mode is in force.
    if (!session.Server().SetViewPort(session.Connection(), session.Screen(), 0, 0))
        Raise(modeFailure, "Unable to reset to original viewport\n");
}

// Modes a run may switch: one parameter name each.
int Bounded(int count) { return std::min(count, videoxml::modeParameterCount); }

}  // namespace

ModeTest::ModeTest(Device* device) : PlainGraphicsTest(videoxml::modeTest, modeCaption, modeDescription, device) {
    VidModeSession session;
    // A missing display or mode list is no error here, unlike in DoRun: the test is still made,
    // but has no mode names and so describes no mode parameters.
    if (!session.Opened() || !session.ReadModeLines())
        return;
    modeCount = session.ModeCount();
    // Names are kept only for modes that have a parameter name, while modeCount keeps the full
    // number.
    for (int i = 0; i < Bounded(modeCount); ++i) {
        const XF86VidModeModeInfo& mode = *session.Mode(i);
        modeNames.push_back(ModeName(mode));
        dbgprintf("mode %d x=%d y=%d frequency=%d\n", i, mode.hdisplay, mode.vdisplay,
                  static_cast<int>(mode.dotclock / 1000));
    }
}

// Adds one on/off parameter for a mode; the caption serves as its description too, and `on` gives
// the default.
void ModeTest::AddXmlMode(XmlObject& element, const std::string& name, const std::string& caption, bool on) const {
    XmlObject parameter;
    parameter.SetTag(xmldef::parameter);
    parameter.SetAttribute(xmldef::name, name);
    parameter.SetAttribute(xmldef::caption, Translate(caption));
    parameter.SetAttribute(xmldef::description, Translate(caption));
    parameter.SetAttribute(xmldef::type, xmldef::bool_x);
    parameter.SetAttribute(xmldef::defaultValue, on ? "1" : "0");
    element.AddObject(parameter);
}

std::string ModeTest::GetXmlString() const {
    XmlObject test(Test::GetXmlString());
    // DoRun reads modeCount afresh but leaves modeNames as the constructor filled it, so the
    // smaller number keeps the index inside the names. With 30 modes and 20 names, 20 are
    // described.
    const int described = std::min(modeCount, static_cast<int>(modeNames.size()));
    for (int i = 0; i < described; ++i)
        AddXmlMode(test, videoxml::modeParameters[i], modeNames[i], i == 2);
    return test.GetXmlString();
}

bool ModeTest::DoRun(const XmlObject& request) {
    // Answer 1 is the second button, Cancel; it ends the run as an error before the display is
    // opened.
    if (PromptUser(Translate("Video Mode test starting. The video will temporarily change modes."),
                   Translate("Begin video mode test"), Translate("Cancel"), "", "") == 1)
        throw JvrError("Cancel", "");
    VidModeSession session;
    if (!session.Opened())
        throw JvrError(noDisplay, "");
    VidModeServer& server = session.Server();
    Display* display = session.Connection();
    const int screen = session.Screen();
    // Has to come before the version, mode list and switch requests, which all need the extension.
    if (!server.QueryExtension(display))
        Raise(noDisplay, "XF86VidMode Extension not available\n");
    int major = 0, minor = 0;
    server.QueryVersion(display, &major, &minor);
    dbgprintf("XF86VidMode Extension version=%d, revision=%d\n", major, minor);
    if (!session.ReadModeLines())
        Raise(modeFailure, "Get all modes failed\n");
    modeCount = session.ModeCount();
    // Must be read before the first switch, or a mode under test would be taken for the one to
    // return to.
    XF86VidModeModeInfo original = CurrentMode(session);
    dbgprintf("%d video modes found\n", modeCount);
    dbgprintf("%s", separator);

    bool result = false;
    for (int i = 0; i < Bounded(modeCount); ++i) {
        // Set before the selection is looked at, so deselecting every mode still gives true; the
        // result stays false only when there are no modes.
        result = true;
        // "1" is also the fallback, so a mode the request does not mention is shown, although
        // GetXmlString offers only the third mode as on by default.
        if (request.GetAttributeValue(videoxml::modeParameters[i], "1") != "1")
            continue;
        XF86VidModeModeInfo& mode = *session.Mode(i);
        // The seam's switches wait until the server has taken them.
        if (!server.SwitchToMode(display, screen, &mode))
            Raise(modeFailure, "set mode failed\n");
        if (!server.SetViewPort(display, screen, 0, 0))
            Raise(modeFailure, "Unable to reset viewport\n");
        SleepMS(modeShowMs);
        DumpMode(mode);
        // Each mode starts from the original one, so the order and choice of modes do not affect
        // each other.
        ReturnTo(session, original);
    }
    return result;
}

UnattendedModeTest::UnattendedModeTest(Device* device)
    : PlainGraphicsTest(videoxml::modeTest, modeCaption, modeDescription, device) {
    // The base constructor has already set the interactive flag through SetGraphicsTestFlags, so
    // it can be cleared only here, in the body.
    SetInteractive(false);
}

bool UnattendedModeTest::DoRun(const XmlObject&) {
    // The display is opened before Xt sees it: without one the test fails
    // instead of Xt ending the process.
    VidModeSession session(VidModeSession::Opening::XtApplication);
    if (!session.Opened())
        throw JvrError(noDisplay, "");
    if (!session.ReadModeLines())
        Raise(modeFailure, "Get all modes failed\n");
    // Stepping once per mode line does not bring every server back to where
    // it began (some skip lines, some stop at one): the run returns to the
    // mode it found.
    XF86VidModeModeInfo original = CurrentMode(session);
    dbgprintf("%d video modes found\n", session.ModeCount());
    dbgprintf("%s", separator);
    bool result = false;
    // Runs over the full count without Bounded, as no parameter names are needed; 8 modes take
    // about 40 seconds.
    for (int i = 0; i < session.ModeCount(); ++i) {
        result = true;
        // The 1 asks for the next mode in the server's sequence, a step relative to the current
        // mode, whereas SwitchToMode names its target.
        if (!session.Server().SwitchMode(session.Connection(), session.Screen(), 1))
            Raise(modeFailure, "set mode failed\n");
        SleepMS(modeShowMs);
        DumpMode(*session.Mode(i));
    }
    // Without modes nothing was switched, so there is nothing to put back.
    if (result)
        ReturnTo(session, original);
    return result;
}

PalletteTest::PalletteTest(Device* device)
    : PlainGraphicsTest(videoxml::palletteTest, "Pallette Test",
                        "This test verifies the functionality of the graphics controller using palette colors (RGB) "
                        "in 256-color mode",
                        device) {}

bool PalletteTest::DoRun(const XmlObject&) { return false; }
