// The video-mode switches of the graphics tests: set, save and restore the
// screen's mode through the video-mode extension.
#include "tc/video/linux/osvideo.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "tc/video/linux/VidModeServer.h"

#include <cstring>

namespace {

const char* const noDisplay = "Xwindows soft error";
const char* const modeFailure = "Mode test";

// The mode in force before the first switch of a run; a dot clock of 0
// means that nothing is kept.
int savedDotClock = 0;
// Has meaning only while savedDotClock is not 0. SaveVideoMode writes the two together, after the
// reading has succeeded, so they describe one and the same mode.
XF86VidModeModeLine savedModeLine{};

void Trace(int line) { dbgprintf("osvideo.cpp line %d\n", line); }

}  // namespace

bool VideoModeSaved() { return savedDotClock != 0; }

void SetVideoMode(int width, int height, int, int) {
    dbgprintf("SetVideoMode %d, %d\n", width, height);
    VidModeSession session;
    if (!session.Opened())
        throw JvrError(noDisplay, "");
    VidModeServer& server = session.Server();
    Display* display = session.Connection();
    if (!server.QueryExtension(display)) {
        dbgprintf("XF86VidMode Extension not available\n");
        throw JvrError(noDisplay, "");
    }
    int major = 0, minor = 0;
    // The answer feeds only the log line below, so a failed query does not stop the switch; the
    // zeros above give the log something defined to print.
    server.QueryVersion(display, &major, &minor);
    dbgprintf("XF86VidMode Extension version=%d, revision=%d\n", major, minor);
    if (!session.ReadModeLines()) {
        dbgprintf("Get all modes failed\n");
        throw JvrError(modeFailure, "");
    }
    Trace(__LINE__);
    dbgprintf("%d video modes found\n", session.ModeCount());
    dbgprintf("========================================\n");
    for (int i = 0; i < session.ModeCount(); ++i) {
        XF86VidModeModeInfo* mode = session.Mode(i);
        // Only the size is compared, not the dot clock: of two 1024x768 lines with different
        // refresh rates, the one earlier in the server's order is taken.
        if (mode->hdisplay != width || mode->vdisplay != height)
            continue;
        if (!server.SwitchToMode(display, session.Screen(), mode)) {
            dbgprintf("set mode failed\n");
            throw JvrError(modeFailure, "");
        }
        // The switch has already happened here, so a failure of this call raises with the new mode
        // still in force.
        if (!server.SetViewPort(display, session.Screen(), 0, 0)) {
            dbgprintf("Unable to reset viewport\n");
            throw JvrError(modeFailure, "");
        }
        break;
    }
    Trace(__LINE__);
}

void SaveVideoMode() {
    VidModeSession session;
    if (!session.Opened())
        throw JvrError(noDisplay, "");
    // Read into locals first: when the reading fails, the mode kept by an earlier save is still
    // intact.
    int dotClock = 0;
    XF86VidModeModeLine line{};
    if (!session.Server().GetModeLine(session.Connection(), session.Screen(), &dotClock, &line)) {
        dbgprintf("Unable to get current mode info\n");
        throw JvrError(modeFailure, "");
    }
    // A second save replaces the first. Nothing is stacked, so a restore goes back to the latest
    // save.
    savedDotClock = dotClock;
    savedModeLine = line;
}

void RestoreVideoMode() {
    if (savedDotClock == 0) {
        dbgprintf("RestoreLastVideoMode called without a save video mode\n");
        return;
    }
    VidModeSession session;
    if (!session.Opened())
        throw JvrError(noDisplay, "");
    XF86VidModeModeInfo mode = ModeInfoFromLine(savedDotClock, savedModeLine);
    VidModeServer& server = session.Server();
    if (!server.SwitchToMode(session.Connection(), session.Screen(), &mode)) {
        dbgprintf("Unable to restore original video mode\n");
        throw JvrError(modeFailure, "");
    }
    if (!server.SetViewPort(session.Connection(), session.Screen(), 0, 0)) {
        dbgprintf("Unable to reset to original viewport\n");
        throw JvrError(modeFailure, "");
    }
    // Reached only when both the switch and the viewport succeeded. After a failure the mode stays
    // kept, so VideoModeSaved still answers true and the restore can be tried again.
    savedDotClock = 0;
}
