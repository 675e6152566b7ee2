// The pattern every graphics test class shares: made for a graphics device
// with its name, translated caption and description and the flags of an
// interactive, single-threaded field test; it locks its device; streams
// nothing of its own; and each run opens its window once and passes only
// when the operator pressed the shown digit. `Self` names the concrete
// class, `Window` its test window; `Self::failureCaption` is the error a
// failed window raises.
#pragma once

#include "JvrError.h"
#include "PersistentCopy.h"
#include "Translator.h"
#include "VideoTest.h"
#include "XmlObject.h"

#include <string>

// Sets the flags of a graphics test.
void SetGraphicsTestFlags(Test& test);

// Opens the window for one run of `test`. True when the operator passed
// it, false when the test was cancelled; raises JvrError with the failure
// caption otherwise.
template <class Window>
bool RunTestWindow(Test& test, const char* failureCaption) {
    Window window;
    window.SetCancelCheck([&test] { return test.IsCanceled(); });
    window.GlutStart();
    if (window.TestPassed())
        return true;
    if (window.WasCanceled())
        return false;
    throw JvrError(failureCaption, "");
}

// The pattern for the graphics tests that run in the current mode only and
// derive from Test directly; `Self` supplies DoRun.
template <class Self>
class PlainGraphicsTest : public Test {
public:
    PlainGraphicsTest() = default;
    PlainGraphicsTest(const PlainGraphicsTest&) = default;
    PlainGraphicsTest(const char* name, const char* caption, const char* description, Device* device)
        : Test(name, device) {
        SetCaption(Translate(caption));
        SetDescription(Translate(description));
        SetGraphicsTestFlags(*this);
    }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override {
        Test::ReadAndWrite(stream, dir, version);
    }
    Persistent* CopyFromPointer(const Persistent* other) override {
        return CopyInPlace(static_cast<Self*>(this), other);
    }
    Persistent* CreateCopy() const override { return new Self(static_cast<const Self&>(*this)); }
    bool LocksDevice() override { return true; }
    std::string GetXmlString() const override { return XmlObject(Test::GetXmlString()).GetXmlString(); }
};

template <class Self, class Window>
class ModeWindowTest : public VideoTest {
public:
    ModeWindowTest() = default;
    ModeWindowTest(const ModeWindowTest&) = default;
    ModeWindowTest(const char* name, const char* caption, const char* description, Device* device)
        : VideoTest(name, device) {
        SetCaption(Translate(caption));
        SetDescription(Translate(description));
        SetGraphicsTestFlags(*this);
    }

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override {
        VideoTest::ReadAndWrite(stream, dir, version);
    }
    Persistent* CopyFromPointer(const Persistent* other) override {
        return CopyInPlace(static_cast<Self*>(this), other);
    }
    Persistent* CreateCopy() const override { return new Self(static_cast<const Self&>(*this)); }
    bool LocksDevice() override { return true; }
    std::string GetXmlString() const override {
        XmlObject test(Test::GetXmlString());
        AddModesParameters(test);
        return test.GetXmlString();
    }
    bool DoRunSingleMode(const XmlObject&) override { return RunTestWindow<Window>(*this, Self::failureCaption); }
};
