// One graphics controller with the monitor attached to it, as discovery
// fills it: the card's and monitor's identity, its bus address, its video
// modes and timings. Identification reports them and attaches the graphics
// tests.
#pragma once

#include "framework/Device.h"
#include "tc/video/videoxml.h"

#include <string>
#include <vector>

// Keeps what is known about a controller and its monitor as text, with an empty string standing
// for a value that was not found. Setters replace a value, while the Add methods append to a list
// and keep the order of the calls. That order matters for the software modes, since VideoTest
// offers them in list order and turns only the first one on by default. Once filled, the device
// can be streamed, copied or described by DoID, which also attaches the tests.
class Test;

class VideoDevice : public Device {
public:
    using Strings = std::vector<std::string>;

    // Starts with every string and list of this class empty, which DoID treats as nothing to
    // report.
    VideoDevice() = default;
    // "Video" becomes Video0, Video1, ... (the framework's numbering).
    explicit VideoDevice(const std::string& name);
    VideoDevice(const VideoDevice& other) = default;
    // Assignment is ruled out; copying onto an existing device goes through CopyFromPointer.
    VideoDevice& operator=(const VideoDevice&) = delete;

    void ReadAndWrite(ptstream& stream, direction dir, unsigned version) override;
    Persistent* CopyFromPointer(const Persistent* other) override;
    const char* GetRealClassName() const override { return videoxml::videoDevice; }
    // Makes a new heap object, which the caller has to own.
    Persistent* CreateCopy() const override { return new VideoDevice(*this); }
    const char* GetClassName() const override { return videoxml::videoDevice; }
    void DoID(XmlObject& device, bool full) override;

    void SetCardName(const std::string& text) { cardName = text; }
    void SetVesaVersion(const std::string& text) { vesaVersion = text; }
    void SetVendor(const std::string& text) { vendor = text; }
    void SetProductName(const std::string& text) { productName = text; }
    void SetProductRevision(const std::string& text) { productRevision = text; }
    void SetMemory(const std::string& text) { memory = text; }
    void SetBusInfo(const std::string& text) { busInfo = text; }
    void SetMonitorManufacturer(const std::string& text) { monitorManufacturer = text; }
    void SetMonitorID(const std::string& text) { monitorID = text; }
    void SetMonitorSerial(const std::string& text) { monitorSerial = text; }
    void SetMonitorYear(const std::string& text) { monitorYear = text; }
    void SetMonitorWeek(const std::string& text) { monitorWeek = text; }
    void SetMonitorSyncSignal(const std::string& text) { monitorSyncSignal = text; }
    void SetMonitorHorizontal(const std::string& text) { monitorHorizontal = text; }
    void SetMonitorVertical(const std::string& text) { monitorVertical = text; }
    void SetGamma(const std::string& text) { gamma = text; }

    void AddHardwareVideoMode(const std::string& mode) { hardwareVideoModes.push_back(mode); }
    // VideoTest reads the text by position. From "m1024x768x16-3" it drops the first character,
    // then takes width 1024, height 768, depth 16 and index 3. Duplicates are not filtered, so a
    // mode added twice is offered twice.
    void AddSoftwareVideoMode(const std::string& mode) { softwareVideoModes.push_back(mode); }
    // DoID marks each entry as hex data, so the text should be a hex dump of one timing.
    void AddVideoTimings(const std::string& timing) { videoTimings.push_back(timing); }

    // Gives direct access to the list, so a caller can change the modes in place; the other lists
    // are handed out read-only.
    Strings& GetSoftwareSupportedVideoModes() { return softwareVideoModes; }
    const Strings& GetSoftwareSupportedVideoModes() const { return softwareVideoModes; }
    const Strings& GetHardwareVideoModes() const { return hardwareVideoModes; }
    const Strings& GetVideoTimings() const { return videoTimings; }
    std::string GetMonitorSerial() const { return monitorSerial; }
    std::string GetMonitorManufacturer() const { return monitorManufacturer; }
    std::string GetMemory() const { return memory; }

    // The graphics tests identification attaches, in their order: each
    // makes its test for a device.
    using TestMaker = Test* (*)(VideoDevice* device);
    static const std::vector<TestMaker>& GraphicsTests();

private:
    friend class VideoDeviceFields;  // tests reach the fields without setters

    // The twenty string fields in stream order.
    std::vector<std::string*> StreamedStrings();

    // The strings are declared in the order in which StreamedStrings lists them; keep the two in
    // step.
    std::string cardName;
    std::string deviceName;
    std::string vesaVersion;
    std::string cardOEM;
    std::string vendor;
    std::string productName;
    std::string productRevision;
    std::string monitorManufacturer;
    std::string monitorID;
    std::string monitorSerial;
    std::string monitorYear;
    std::string monitorWeek;
    std::string monitorSyncSignal;
    std::string monitorHorizontal;
    std::string monitorVertical;
    std::string gamma;
    // The video-memory tests read this with atoi, so the number must come first: "256 MB" is sent
    // to the driver as 256, and text without a leading number as 0.
    std::string memory;
    std::string agpSpeed;
    std::string pciExpressSpeed;
    std::string busInfo;
    Strings softwareVideoModes;
    Strings hardwareVideoModes;
    Strings videoTimings;
};
