// The base of the graphics tests that run once per video mode: it offers
// each of the device's software-supported modes as a boolean parameter,
// and its run switches the screen to each selected mode in turn, runs the
// subclass's body there and puts the screen back in the mode it had.
#pragma once

#include "framework/Test.h"
#include "xml/XmlObject.h"

#include <string>

class VideoDevice;

class VideoTest : public Test {
public:
    VideoTest();
    VideoTest(const std::string& name, Device* device);
    VideoTest(const VideoTest& other);
    VideoTest& operator=(const VideoTest&) = delete;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return "VideoTest"; }
    Persistent* CreateCopy() const override { return new VideoTest(*this); }

    // Asks the operator to read the instruction, records the request in
    // "videotest.xml" and runs DoRunSingleMode in every selected mode
    // (once in the current mode when none is selected). A failing mode
    // ends the run with its error, a cancelled one with false, the screen
    // back in its first mode either way.
    bool DoRun(const XmlObject& request) override;
    // The body for the current mode; true by default.
    virtual bool DoRunSingleMode(const XmlObject& request);

    VideoDevice* GetVideoDevice();
    // One "parameter" element per software-supported mode, appended to the
    // test element: only the first mode is on by default.
    void AddModesParameters(XmlObject& test) const;
    // "m<width>x<height>x<depth>[-<index>]"; without an index, the index
    // is the depth.
    void GetModeNumFromString(std::string mode, int& width, int& height, int& depth, int& index) const;

protected:
    VideoDevice* videoDevice = nullptr;
};

// Whether a mode parameter's value selects the mode: "1" or "on" exactly.
bool ModeSelected(const std::string& value);
