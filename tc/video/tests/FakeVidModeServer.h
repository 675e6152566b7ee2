// A recording stand-in for the display and its video-mode extension: a
// list of mode lines and a current one, the calls made in order, a failure
// of the n-th call of any kind, and counts of the connections and mode
// blocks still open. Put in place for its lifetime.
#pragma once

#include "tc/video/linux/VidModeServer.h"

// Xlib's macros that collide with names of GoogleTest.
#undef None
#undef Bool

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class FakeVidModeServer : public VidModeServer {
public:
    using Size = std::pair<int, int>;

    FakeVidModeServer(std::vector<Size> modeLines, Size current) : modes(std::move(modeLines)), now(current) {
        SetVidModeServer(this);
    }
    ~FakeVidModeServer() override { SetVidModeServer(nullptr); }
    FakeVidModeServer(const FakeVidModeServer&) = delete;
    FakeVidModeServer& operator=(const FakeVidModeServer&) = delete;

    // The n-th call (from 1) of this kind fails: "Open", "QueryExtension",
    // "GetAllModeLines", "GetModeLine", "SwitchToMode", "SetViewPort",
    // "SwitchMode" (an application opens through "Open").
    void FailOn(const std::string& call, int n) { failures[call] = n; }
    void Note(const std::string& event) { log.push_back(event); }
    static std::string Text(Size size) { return std::to_string(size.first) + "x" + std::to_string(size.second); }

    Display* Open() override {
        if (Fails("Open"))
            return nullptr;
        ++opened;
        return reinterpret_cast<Display*>(static_cast<uintptr_t>(0x1000 + 16 * opened));
    }
    void Close(Display*) override { ++closed; }
    int DefaultScreenOf(Display*) override { return 0; }
    int DefaultDepthOf(Display*, int) override { return depth; }
    bool QueryExtension(Display*) override { return !Fails("QueryExtension"); }
    bool QueryVersion(Display*, int* major, int* minor) override {
        *major = 2;
        *minor = 2;
        return true;
    }
    bool GetAllModeLines(Display*, int, int* count, XF86VidModeModeInfo*** out) override {
        if (Fails("GetAllModeLines"))
            return false;
        *count = static_cast<int>(modes.size());
        XF86VidModeModeInfo** block = new XF86VidModeModeInfo*[modes.size() + 1];
        for (std::size_t i = 0; i < modes.size(); ++i) {
            block[i] = new XF86VidModeModeInfo{};
            block[i]->hdisplay = static_cast<unsigned short>(modes[i].first);
            block[i]->vdisplay = static_cast<unsigned short>(modes[i].second);
            block[i]->dotclock = i < dotclocks.size() ? dotclocks[i] : static_cast<unsigned>(1000 + i);
        }
        block[modes.size()] = nullptr;
        *out = block;
        ++blocks;
        return true;
    }
    void FreeModes(XF86VidModeModeInfo** block) override {
        for (XF86VidModeModeInfo** mode = block; *mode; ++mode)
            delete *mode;
        delete[] block;
        --blocks;
    }
    bool GetModeLine(Display*, int, int* dotclock, XF86VidModeModeLine* line) override {
        if (Fails("GetModeLine"))
            return false;
        log.push_back("save " + Text(now));
        *dotclock = 999;
        *line = XF86VidModeModeLine{};
        line->hdisplay = static_cast<unsigned short>(now.first);
        line->vdisplay = static_cast<unsigned short>(now.second);
        return true;
    }
    bool SwitchToMode(Display*, int, XF86VidModeModeInfo* mode) override {
        if (Fails("SwitchToMode"))
            return false;
        now = Size(mode->hdisplay, mode->vdisplay);
        log.push_back("switch " + Text(now));
        return true;
    }
    bool SetViewPort(Display*, int, int x, int y) override {
        if (Fails("SetViewPort"))
            return false;
        log.push_back("viewport " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }

    // To the mode line after the current one in the list, round to the
    // first; a current mode not in the list goes to the first.
    bool SwitchMode(Display*, int, int zoom) override {
        if (Fails("SwitchMode") || modes.empty())
            return false;
        std::size_t at = modes.size() - 1;
        for (std::size_t i = 0; i < modes.size(); ++i)
            if (modes[i] == now) {
                at = i;
                break;
            }
        std::size_t step = zoom > 0 ? 1 : modes.size() - 1;
        now = modes[(at + step) % modes.size()];
        log.push_back("next " + Text(now));
        return true;
    }
    Display* OpenApplication() override {
        Display* display = Open();
        if (display)
            log.push_back("application");
        return display;
    }
    void CloseApplication(Display* display) override { Close(display); }

    std::vector<Size> modes;
    std::vector<unsigned> dotclocks;  // kHz per mode line; 1000 + index past the list
    Size now;
    int depth = 24;
    std::vector<std::string> log;
    int opened = 0;
    int closed = 0;
    int blocks = 0;  // mode blocks not yet freed

private:
    bool Fails(const std::string& call) {
        int n = ++calls[call];
        auto failure = failures.find(call);
        return failure != failures.end() && failure->second == n;
    }

    std::map<std::string, int> calls;
    std::map<std::string, int> failures;
};
