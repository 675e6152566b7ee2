// The real display and video-mode extension behind the seam, with the X
// error handler that turns a protocol error on the component's own
// connections into a failed call, and the Xt application over a display.
#include "tc/video/linux/VidModeServer.h"

#include "xml/DebugOutput.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/extensions/xf86vmode.h>

#include <map>
#include <mutex>

namespace {

// The component's connections and whether an error arrived on each since
// its last call began.
std::mutex errorLock;
// Being in the map marks a display as one of the component's own. The value turns true when an
// error arrives and goes back to false at the next ClearError.
std::map<Display*, bool> watched;
XErrorHandler previousHandler = nullptr;

// Xlib calls this for an error on any connection of the process. For a watched display it sets the
// mark and returns, so the process lives on where Xlib's default handler would end it. Errors of
// other displays go to the handler that was in force before.
int RecordError(Display* display, XErrorEvent* event) {
    XErrorHandler chain = nullptr;
    {
        std::lock_guard<std::mutex> hold(errorLock);
        auto it = watched.find(display);
        if (it != watched.end()) {
            it->second = true;
            dbgprintf("X error %d of request %d.%d on the video-mode connection\n", event->error_code,
                      event->request_code, event->minor_code);
            return 0;
        }
        chain = previousHandler;
    }
    // Called after the lock is released, because the other handler is foreign code that may take
    // long or end the process.
    return chain ? chain(display, event) : 0;
}

// Installs the handler when it is not the one in force; what it replaced
// takes every error of other connections.
void InstallHandler() {
    // Held across the exchange, so an error arriving on another thread waits until the replaced
    // handler has been stored.
    std::lock_guard<std::mutex> hold(errorLock);
    XErrorHandler before = XSetErrorHandler(RecordError);
    // On a second Open the handler is usually in force already. Storing RecordError as its own
    // predecessor would make it call itself without end for a display that is not watched.
    if (before != RecordError)
        previousHandler = before;
}

void Watch(Display* display) {
    std::lock_guard<std::mutex> hold(errorLock);
    watched[display] = false;
}

void Unwatch(Display* display) {
    std::lock_guard<std::mutex> hold(errorLock);
    watched.erase(display);
}

// Clears the connection's error mark before a call.
void ClearError(Display* display) {
    std::lock_guard<std::mutex> hold(errorLock);
    watched[display] = false;
}

// Waits until the server has handled every request sent so far; true when
// none of them since the last ClearError caused an error.
bool NoErrorSince(Display* display) {
    // The sync must come before the lock: it can run RecordError on this thread, which takes the
    // same non-recursive mutex and would deadlock.
    XSync(display, False);
    std::lock_guard<std::mutex> hold(errorLock);
    return !watched[display];
}

class RealVidModeServer : public VidModeServer {
public:
    Display* Open() override {
        // Repeated on every opening, in case other code has put its own handler in place since the
        // last one.
        InstallHandler();
        Display* display = XOpenDisplay(nullptr);
        if (display)
            Watch(display);
        return display;
    }
    void Close(Display* display) override {
        // The display stays watched while it closes, because closing still handles outstanding
        // requests and their errors should reach the mark, not the foreign handler.
        XCloseDisplay(display);
        Unwatch(display);
    }
    int DefaultScreenOf(Display* display) override { return DefaultScreen(display); }
    int DefaultDepthOf(Display* display, int screen) override { return DefaultDepth(display, screen); }

    // The calls to the extension share one pattern: clear the mark, make the call, then sync and
    // look at the mark. When the call itself fails, the sync is skipped and the result is already
    // false.
    bool QueryExtension(Display* display) override {
        int event = 0, error = 0;
        ClearError(display);
        return XF86VidModeQueryExtension(display, &event, &error) && NoErrorSince(display);
    }
    bool QueryVersion(Display* display, int* major, int* minor) override {
        ClearError(display);
        return XF86VidModeQueryVersion(display, major, minor) && NoErrorSince(display);
    }
    bool GetAllModeLines(Display* display, int screen, int* count, XF86VidModeModeInfo*** modes) override {
        ClearError(display);
        *modes = nullptr;
        *count = 0;
        bool read = XF86VidModeGetAllModeLines(display, screen, count, modes) && NoErrorSince(display);
        // The call can deliver a list and the sync still report an error. The list is freed then,
        // so a caller owns one only when the result is true.
        if (!read && *modes) {
            XFree(*modes);
            *modes = nullptr;
        }
        // A call that succeeds without giving a list counts as a failure.
        return read && *modes;
    }
    void FreeModes(XF86VidModeModeInfo** modes) override { XFree(modes); }
    bool GetModeLine(Display* display, int screen, int* dotclock, XF86VidModeModeLine* line) override {
        ClearError(display);
        *line = XF86VidModeModeLine();
        bool read = XF86VidModeGetModeLine(display, screen, dotclock, line) && NoErrorSince(display);
        // Private data is released even when the read failed, and the pointer is cleared, so
        // callers have nothing to free and cannot follow a stale pointer. This relies on the line
        // being zeroed before the call.
        if (line->privsize > 0 && line->c_private)
            XFree(line->c_private);
        line->privsize = 0;
        line->c_private = nullptr;
        return read;
    }
    bool SwitchToMode(Display* display, int screen, XF86VidModeModeInfo* mode) override {
        ClearError(display);
        // The request has no reply: a refusal arrives as an error, which the
        // sync waits for.
        return XF86VidModeSwitchToMode(display, screen, mode) && NoErrorSince(display);
    }
    bool SetViewPort(Display* display, int screen, int x, int y) override {
        ClearError(display);
        return XF86VidModeSetViewPort(display, screen, x, y) && NoErrorSince(display);
    }
    bool SwitchMode(Display* display, int screen, int zoom) override {
        ClearError(display);
        return XF86VidModeSwitchMode(display, screen, zoom) && NoErrorSince(display);
    }

    Display* OpenApplication() override {
        // The display first: Xt's own opening ends the process without one.
        Display* display = Open();
        if (!display)
            return nullptr;
        XtToolkitInitialize();
        XtAppContext context = XtCreateApplicationContext();
        int argc = 0;
        // Hands the open display to the context, which from then on closes it. The empty argument
        // list means that no command-line options are read.
        XtDisplayInitialize(context, display, "app", "app", nullptr, 0, &argc, nullptr);
        // The shell is created unmapped and is not realized here, so no window appears.
        Widget shell = XtVaAppCreateShell(nullptr, "app", applicationShellWidgetClass, display, XtNmappedWhenManaged,
                                          static_cast<XtArgVal>(False), static_cast<void*>(nullptr));
        std::lock_guard<std::mutex> hold(applicationLock);
        applications[display] = Application{context, shell};
        return display;
    }
    // Undoes OpenApplication. The entry is copied out and erased under the lock, and the Xt calls
    // run after the lock is released.
    void CloseApplication(Display* display) override {
        Application application{};
        {
            std::lock_guard<std::mutex> hold(applicationLock);
            auto found = applications.find(display);
            if (found == applications.end()) {
                // A display without an entry has no context that would close it, so it is closed
                // as a plain connection.
                Close(display);
                return;
            }
            application = found->second;
            applications.erase(found);
        }
        XtDestroyWidget(application.shell);
        // Closes the displays of the application, this one among them.
        XtDestroyApplicationContext(application.context);
        // Comes after the context has closed the display, for the same reason as in Close.
        Unwatch(display);
    }

private:
    struct Application {
        XtAppContext context;
        Widget shell;
    };
    std::mutex applicationLock;
    std::map<Display*, Application> applications;
};

RealVidModeServer realServer;
VidModeServer* current = &realServer;

}  // namespace

// Puts a mode line into the form that SwitchToMode takes. The dot clock is a separate argument
// because the line structure has no field for it. The private data stays empty, as GetModeLine has
// already released it.
XF86VidModeModeInfo ModeInfoFromLine(int dotclock, const XF86VidModeModeLine& line) {
    XF86VidModeModeInfo mode{};
    mode.dotclock = static_cast<unsigned>(dotclock);
    mode.hdisplay = line.hdisplay;
    mode.hsyncstart = line.hsyncstart;
    mode.hsyncend = line.hsyncend;
    mode.htotal = line.htotal;
    mode.hskew = line.hskew;
    mode.vdisplay = line.vdisplay;
    mode.vsyncstart = line.vsyncstart;
    mode.vsyncend = line.vsyncend;
    mode.vtotal = line.vtotal;
    mode.flags = line.flags;
    return mode;
}

VidModeServer& CurrentVidModeServer() { return *current; }

// Null brings the real server back. The caller keeps ownership and must keep the replacement alive
// while it is current or a session still uses it.
void SetVidModeServer(VidModeServer* server) { current = server ? server : &realServer; }

// The session stays with the server that is current now; a later SetVidModeServer does not
// redirect it. If the opening fails, the display is null and no screen is asked for.
VidModeSession::VidModeSession(Opening how) : server(CurrentVidModeServer()), opening(how) {
    display = opening == Opening::XtApplication ? server.OpenApplication() : server.Open();
    if (display)
        screen = server.DefaultScreenOf(display);
}

// The list goes back to the server that made it, before the display closes. The display must be
// closed the way it was opened, since an Xt context closes its displays itself. After a failed
// opening there is no display to close.
VidModeSession::~VidModeSession() {
    if (modes)
        server.FreeModes(modes);
    if (display && opening == Opening::XtApplication)
        server.CloseApplication(display);
    else if (display)
        server.Close(display);
}

// Needs an open display. The old list is dropped before the new read, so a failed read leaves the
// session with no modes instead of outdated ones. Pointers into the old list are invalid after the
// call.
bool VidModeSession::ReadModeLines() {
    if (modes) {
        server.FreeModes(modes);
        modes = nullptr;
        count = 0;
    }
    XF86VidModeModeInfo** read = nullptr;
    int n = 0;
    if (!server.GetAllModeLines(display, screen, &n, &read))
        return false;
    modes = read;
    count = read ? n : 0;
    return read != nullptr;
}
