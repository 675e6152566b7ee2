// The pattern every graphics test class shares: made for a graphics device
// with its name, translated caption and description and the flags of an
// interactive, single-threaded field test; it locks its device; streams
// nothing of its own; and each run opens its window once and passes only
// when the operator pressed the shown digit. `Self` names the concrete
// class, `Window` its test window; `Self::failureCaption` is the error a
// failed window raises.
#pragma once

#include "tc/video/GlutTest.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "framework/PersistentCopy.h"
#include "xml/Translator.h"
#include "tc/video/VideoTest.h"
#include "xml/XmlObject.h"

#include <functional>
#include <string>

// Sets the flags of a graphics test.
void SetGraphicsTestFlags(Test& test);

// Opens a made window for one run of `test`, once `beforeStart` (when
// given) has run with the window made. True when the operator passed it,
// false when the test was cancelled; raises JvrError with the failure
// caption otherwise.
inline bool RunWindowOf(Test& test, gluttest::GlutTest& window, const char* failureCaption,
                        const std::function<void()>& beforeStart = {}) {
    window.SetCancelCheck([&test] { return test.IsCanceled(); });
    if (beforeStart)
        beforeStart();
    window.GlutStart();
    if (window.TestPassed())
        return true;
    if (window.WasCanceled())
        return false;
    throw JvrError(failureCaption, "");
}

// Makes the window of the class `Window` and opens it, as RunWindowOf.
template <class Window>
bool RunTestWindow(Test& test, const char* failureCaption, const std::function<void()>& beforeStart = {}) {
    Window window;
    return RunWindowOf(test, window, failureCaption, beforeStart);
}

// What both kinds share, on their base `Base` (Test or VideoTest).
template <class Self, class Base>
class GraphicsTestPattern : public Base {
public:
    GraphicsTestPattern() = default;
    GraphicsTestPattern(const GraphicsTestPattern&) = default;
    GraphicsTestPattern(const char* name, const char* caption, const char* description, Device* device)
        : Base(name, device) {
        this->SetCaption(Translate(caption));
        this->SetDescription(Translate(description));
        SetGraphicsTestFlags(*this);
    }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override {
        Base::ReadAndWrite(stream, dir, version);
    }
    Persistent* CopyFromPointer(const Persistent* other) override {
        return CopyInPlace(static_cast<Self*>(this), other);
    }
    Persistent* CreateCopy() const override { return new Self(static_cast<const Self&>(*this)); }
    bool LocksDevice() override { return true; }
};

// The graphics tests that run in the current mode only and derive from Test
// directly; `Self` supplies DoRun.
template <class Self>
class PlainGraphicsTest : public GraphicsTestPattern<Self, Test> {
public:
    using GraphicsTestPattern<Self, Test>::GraphicsTestPattern;
    std::string GetXmlString() const override { return XmlObject(Test::GetXmlString()).GetXmlString(); }
};

// The graphics tests that run once per selected mode, each run in a window
// of the class `Window`.
template <class Self, class Window>
class ModeWindowTest : public GraphicsTestPattern<Self, VideoTest> {
public:
    using GraphicsTestPattern<Self, VideoTest>::GraphicsTestPattern;
    std::string GetXmlString() const override {
        XmlObject test(Test::GetXmlString());
        this->AddModesParameters(test);
        return test.GetXmlString();
    }
    bool DoRunSingleMode(const XmlObject&) override { return RunTestWindow<Window>(*this, Self::failureCaption); }
};
