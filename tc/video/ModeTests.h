// Three tests that the class registry creates and streams but discovery
// never attaches: the mode test, which switches the screen to each mode the
// request selects for five seconds and back; its unattended form, which
// steps the server through all its modes with the switch to the next one;
// and the palette test, which has no procedure and always fails.
#pragma once

#include "tc/video/GraphicsTest.h"
#include "xml/XmlObject.h"

#include <string>
#include <vector>

class ModeTest : public PlainGraphicsTest<ModeTest> {
public:
    ModeTest() = default;
    // A copy takes nothing of the mode list: it describes no modes.
    ModeTest(const ModeTest& other) : PlainGraphicsTest(other) {}
    // Reads the display's mode lines for the description; none without a
    // display or mode lines.
    explicit ModeTest(Device* device);
    const char* GetRealClassName() const override { return "ModeTest"; }

    // The test element with one bool parameter per mode line named when
    // made; only the third is on by default.
    std::string GetXmlString() const override;
    // Asks to start ("Cancel" on the second button), then switches to each
    // selected mode for five seconds and back. True when the server has at
    // least one mode line.
    bool DoRun(const XmlObject& request) override;

    void AddXmlMode(XmlObject& element, const std::string& name, const std::string& caption, bool on) const;
    int ModeCount() const { return modeCount; }

private:
    // "<width>x<height> <MHz>MHZ" of the mode lines read when made, at most
    // one per mode parameter name.
    std::vector<std::string> modeNames;
    // The mode lines the server reported at the last reading.
    int modeCount = 0;
};

class UnattendedModeTest : public PlainGraphicsTest<UnattendedModeTest> {
public:
    UnattendedModeTest() = default;
    UnattendedModeTest(const UnattendedModeTest&) = default;
    explicit UnattendedModeTest(Device* device);
    const char* GetRealClassName() const override { return "UnattendedModeTest"; }
    // Steps the server to its next mode once per mode line, five seconds
    // each, which brings it back to where it started. Raises "Xwindows soft
    // error" without a display, "Mode test" when a reading or switch fails.
    bool DoRun(const XmlObject& request) override;
};

class PalletteTest : public PlainGraphicsTest<PalletteTest> {
public:
    PalletteTest() = default;
    PalletteTest(const PalletteTest&) = default;
    explicit PalletteTest(Device* device);
    const char* GetRealClassName() const override { return "PalletteTest"; }
    // Fails every run.
    bool DoRun(const XmlObject& request) override;
};
