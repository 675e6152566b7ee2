// The X display and its video-mode extension as the video component reaches
// them: open and close the default display, query the extension and its
// version, read all mode lines and the current one, switch to a mode line
// and reset the viewport. One seam for every caller: the real libraries by
// default; tests put a recording stand-in in their place.
//
// The real calls run under an X error handler of this component: an X
// protocol error on one of its own connections (a switch the server refuses
// answers BadValue) is recorded and turns the call that caused it into a
// failure, where Xlib's default handler would end the process. The handler
// is process-wide: it is installed when the first connection opens (again
// when something replaced it since), and errors of other connections go on
// to the handler that was there before.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

class VidModeServer {
public:
    virtual ~VidModeServer() = default;

    // The default display (DISPLAY); null when it cannot be opened.
    virtual Display* Open() = 0;
    virtual void Close(Display* display) = 0;
    virtual int DefaultScreenOf(Display* display) = 0;
    virtual int DefaultDepthOf(Display* display, int screen) = 0;

    virtual bool QueryExtension(Display* display) = 0;
    virtual bool QueryVersion(Display* display, int* major, int* minor) = 0;
    // The mode lines in the server's order, one block that FreeModes
    // releases; false (and no block) when they cannot be read.
    virtual bool GetAllModeLines(Display* display, int screen, int* count, XF86VidModeModeInfo*** modes) = 0;
    virtual void FreeModes(XF86VidModeModeInfo** modes) = 0;
    // The current mode line; its private data, if any, is released here.
    virtual bool GetModeLine(Display* display, int screen, int* dotclock, XF86VidModeModeLine* line) = 0;
    virtual bool SwitchToMode(Display* display, int screen, XF86VidModeModeInfo* mode) = 0;
    virtual bool SetViewPort(Display* display, int screen, int x, int y) = 0;
    // Switches to the next mode line of the server's list (`zoom` 1) or the
    // one before (-1).
    virtual bool SwitchMode(Display* display, int screen, int zoom) = 0;

    // The default display with an unmapped Xt application shell of the
    // class "app" over it, for callers that run under Xt; null when the
    // display cannot be opened (Xt never gets to open it, so it cannot end
    // the process). CloseApplication ends the shell, the application and
    // the connection.
    virtual Display* OpenApplication() = 0;
    virtual void CloseApplication(Display* display) = 0;
};

// The mode line a current-mode reading describes, as a mode to switch to.
XF86VidModeModeInfo ModeInfoFromLine(int dotclock, const XF86VidModeModeLine& line);

// The seam in force.
VidModeServer& CurrentVidModeServer();
// Puts a stand-in in place (not owned); null puts the real libraries back.
void SetVidModeServer(VidModeServer* server);

// Holds one connection to the default display (a plain one, or one under
// an Xt application) and the mode lines read on it; closes and frees them
// on every way out.
class VidModeSession {
public:
    enum class Opening { Plain, XtApplication };

    explicit VidModeSession(Opening how = Opening::Plain);
    ~VidModeSession();
    VidModeSession(const VidModeSession&) = delete;
    VidModeSession& operator=(const VidModeSession&) = delete;

    bool Opened() const { return display != nullptr; }
    Display* Connection() const { return display; }
    int Screen() const { return screen; }
    VidModeServer& Server() const { return server; }
    // Reads the mode lines (released with the session); false when the
    // server gives none.
    bool ReadModeLines();
    int ModeCount() const { return count; }
    XF86VidModeModeInfo* Mode(int i) const { return modes[i]; }

private:
    VidModeServer& server;
    Opening opening;
    Display* display = nullptr;
    int screen = 0;
    int count = 0;
    XF86VidModeModeInfo** modes = nullptr;
};
