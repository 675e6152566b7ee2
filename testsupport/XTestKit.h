// Driving and watching test windows on the test X server from outside, as an
// operator would: find a window by its title, wait until it is mapped and
// covers the screen, move the pointer into it (with no window manager the
// keyboard focus follows the pointer), press keys by keysym, click and drag
// at window coordinates, and take screenshots in GL coordinates (origin at
// the bottom left). Each XSession has a connection of its own, so it may be
// used beside the window thread.
#pragma once

#include "testsupport/XvfbDisplay.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Xlib's macros that collide with names of GoogleTest (include this header
// before gtest, and X headers before this one).
#undef None
#undef Bool

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row 0 at the bottom

    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0xFFFFFFFFu;
        return rgb[static_cast<size_t>(y) * width + x];
    }
};

class XSession {
public:
    XSession() : display(XOpenDisplay(XvfbDisplay::Name().c_str())) {
        if (!display)
            throw std::runtime_error("cannot open the test display " + XvfbDisplay::Name());
        // Windows come and go while they are looked at; a request on one that
        // has just gone is not an error of the test.
        XSetErrorHandler(IgnoreGoneWindows);
        int event = 0, error = 0, major = 0, minor = 0;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            throw std::runtime_error("the test display has no XTEST");
    }
    ~XSession() { XCloseDisplay(display); }
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    int ScreenWidth() const { return DisplayWidth(display, DefaultScreen(display)); }
    int ScreenHeight() const { return DisplayHeight(display, DefaultScreen(display)); }

    // A viewable top-level window with this title; 0 when there is none.
    Window FindWindow(const std::string& title) { return Search(DefaultRootWindow(display), title); }

    // Waits (up to `limit`) for a window of this title that is mapped and
    // covers the whole screen from (0, 0); 0 when none came.
    Window WaitFullScreen(const std::string& title, std::chrono::seconds limit = std::chrono::seconds(30)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Window window = FindWindow(title);
            if (window) {
                int x = 0, y = 0;
                unsigned width = 0, height = 0;
                if (Geometry(window, x, y, width, height) && x == 0 && y == 0 &&
                    static_cast<int>(width) == ScreenWidth() && static_cast<int>(height) == ScreenHeight())
                    return window;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }

    // Waits until no viewable window of this title is left; false after
    // `limit`.
    bool WaitGone(const std::string& title, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return WaitGone(title, 0, limit);
    }
    // Waits until the window of this title is no longer `window` (none, or
    // the next one of the same title, however soon it came); with a window
    // of 0, until there is none.
    bool WaitGone(const std::string& title, Window window, std::chrono::seconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            Window found = FindWindow(title);
            if (!found || (window != 0 && found != window))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // The window's position on the screen and its size.
    bool Geometry(Window window, int& x, int& y, unsigned& width, unsigned& height) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
            return false;
        Window child = 0;
        if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            return false;
        width = static_cast<unsigned>(attributes.width);
        height = static_cast<unsigned>(attributes.height);
        return true;
    }

    // Moves the pointer to window coordinates (origin top left, as GLUT's).
    void MoveTo(Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        XSync(display, False);
    }

    void Key(KeySym symbol) {
        KeyCode code = XKeysymToKeycode(display, symbol);
        if (code == 0)
            throw std::runtime_error("no key for keysym " + std::to_string(symbol));
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }

    // Button 1 is the left, 3 the right button.
    void Press(unsigned button) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XSync(display, False);
    }
    void Release(unsigned button) {
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
    }
    void Click(Window window, int x, int y, unsigned button) {
        MoveTo(window, x, y);
        Press(button);
        Release(button);
    }
    // Presses at one point, moves to the other with the button held and
    // releases there.
    void Drag(Window window, int fromX, int fromY, int toX, int toY, unsigned button) {
        MoveTo(window, fromX, fromY);
        Press(button);
        MoveTo(window, toX, toY);
        Release(button);
    }

    Screenshot Shot() {
        Screenshot shot;
        shot.width = ScreenWidth();
        shot.height = ScreenHeight();
        XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(shot.width),
                                  static_cast<unsigned>(shot.height), AllPlanes, ZPixmap);
        if (!image)
            throw std::runtime_error("cannot read the screen");
        shot.rgb.resize(static_cast<size_t>(shot.width) * shot.height);
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x)
                shot.rgb[static_cast<size_t>(shot.height - 1 - y) * shot.width + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
        XDestroyImage(image);
        return shot;
    }

    Display* Connection() { return display; }

private:
    static int IgnoreGoneWindows(Display*, XErrorEvent* error) {
        if (error->error_code != BadWindow && error->error_code != BadDrawable && error->error_code != BadMatch)
            std::fprintf(stderr, "X error %d of request %d\n", error->error_code, error->request_code);
        return 0;
    }

    Window Search(Window window, const std::string& title) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            bool match = title == name;
            XFree(name);
            XWindowAttributes attributes;
            if (match && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                return window;
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i)
            found = Search(children[i], title);
        if (children)
            XFree(children);
        return found;
    }

    Display* display;
};
