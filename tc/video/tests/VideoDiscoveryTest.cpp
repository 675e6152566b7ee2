// Discovery on machine profiles of the tests' own, with a stand-in of the
// display's modes and a fake probe program in the working directory: which
// PCI functions become graphics devices, their captions and bus texts, the
// probe's lines, the X server's modes, and the pointing devices.
#include "tc/video/tests/FakeVidModeServer.h"
#include "tc/video/tests/VideoComponentHost.h"

#include "tc/video/MouseDevice.h"
#include "testsupport/ScratchDir.h"
#include "testsupport/ScratchMachine.h"
#include "testsupport/SmbiosBytes.h"
#include "tc/video/VideoDevice.h"
#include "tc/video/linux/VideoDiscovery.h"
#include "tc/video/VideoTestComponent.h"
#include "xml/DebugOutput.h"
#include "testsupport/WorkingDirectory.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds a fake machine out of scratch files, runs discovery on it and compares the devices found
// with written-out expectations. A Space pairs a PCI address with a 24-bit class; Spaces() turns a
// list of them into config-space files and a names file, Probe() writes the probe script, and the
// fixture's fake server answers for the display. VidPciId() and MouseId() fill the host's device
// set, which Graphics() and Mice() filter by type. Inputs must be written before the discovery
// call, and the set purged before a further one. The probe-line tests skip discovery and feed
// lines to a bare VideoDevice.
struct Space {
    const char* address;  // "bb:dd.f"
    uint32_t classCode;
};

// The ids and the class are stored low byte first, as PCI config space has them, so the vendor
// 0x1234 goes in as 0x34, 0x12. For classCode 0x0C0330, bytes 9, 10 and 11 become 0x30, 0x03 and
// 0x0C, and the base class is the one in byte 11. The other bytes stay zero.
std::string ConfigSpace(uint16_t device, uint32_t classCode) {
    std::string bytes(256, '\0');
    bytes[0] = static_cast<char>(0x34), bytes[1] = static_cast<char>(0x12);
    bytes[2] = static_cast<char>(device), bytes[3] = static_cast<char>(device >> 8);
    bytes[9] = static_cast<char>(classCode), bytes[10] = static_cast<char>(classCode >> 8);
    bytes[11] = static_cast<char>(classCode >> 16);
    return bytes;
}

class Discovery : public ::testing::Test {
protected:
    void Spaces(const std::vector<Space>& spaces) { Spaces(machine.profile, spaces); }
    // Takes the profile as an argument so that a test can fill a machine of its own instead of the
    // fixture's. Device ids run from 1 in list order, which gives each function its own line in
    // the names file.
    static void Spaces(ScratchDir& profile, const std::vector<Space>& spaces) {
        uint16_t id = 1;
        std::string names;
        for (const Space& s : spaces) {
            profile.Write(std::string("pci/") + s.address, ConfigSpace(id, s.classCode));
            // Pads the id to four digits, so the first line for 02:00.0 reads "1234:0001 Card
            // 02:00.0". The digits are decimal while the config space holds the binary id; the two
            // agree as hexadecimal text up to 9, so keep a list to nine spaces.
            names += "1234:" + std::string(4 - std::to_string(id).size(), '0') + std::to_string(id) + " Card " +
                     s.address + "\n";
            ++id;
        }
        profile.Write("pcinames", names);
    }
    // The probe program: a shell script in the working directory.
    void Probe(const std::string& script) {
        std::string path = program.Write("gfxsense", "#!/bin/sh\n" + script);
        // Write() leaves the script without execute permission, and the probe could then not be
        // started.
        chmod(path.c_str(), 0755);
    }
    // The pointers are borrowed from the host's set and are in its order, which the tests compare
    // too. Fetch them again after PurgeDevices().
    std::vector<VideoDevice*> Graphics() {
        std::vector<VideoDevice*> found;
        for (auto it = host.BeginDevices(); it != host.EndDevices(); ++it)
            if (VideoDevice* v = dynamic_cast<VideoDevice*>(*it))
                found.push_back(v);
        return found;
    }
    std::vector<MouseDevice*> Mice() {
        std::vector<MouseDevice*> found;
        for (auto it = host.BeginDevices(); it != host.EndDevices(); ++it)
            if (MouseDevice* m = dynamic_cast<MouseDevice*>(*it))
                found.push_back(m);
        return found;
    }
    // Looks the property up in the device's own identification XML, so a test sees what a reader
    // of that XML would see. A property that is absent gives "(none)", which the tables use as an
    // expected value.
    static std::string Property(Device* device, const std::string& name) {
        XmlObject element(device->ID(false));
        return element.GetXpathValue("property[@name='" + name + "']/@value", "(none)");
    }

    ScratchMachine machine;
    // Declared before the WorkingDirectory that uses its path: members are built in this order and
    // destroyed in reverse, so the working directory is given up before the scratch directory
    // goes.
    ScratchDir program;
    WorkingDirectory work{program.path};
    VideoComponentHost host;
    // No display unless a test gives one.
    FakeVidModeServer display{{}, {1024, 768}};
    void NoDisplay() { display.FailOn("Open", 1); }
};

// The base class alone decides: 0x030200 and 0x038000 both have 03 on top and count, while
// 0x0C0330 and 0x040300 hold 03 lower down and do not. Names count from 0 and captions from 1, so
// the second controller is Video1 with the caption "Graphics Controller 2", and the first is
// called primary instead of numbered.
TEST_F(Discovery, DisplayControllersByTheirBaseClassWithCaptionsInOrder) {
    struct Case {
        const char* what;
        std::vector<Space> spaces;
        // For each device its name, caption and description, joined with spaces. The description
        // is the text from the names file.
        std::vector<std::string> namesAndCaptions;
    } cases[] = {
        {"a VGA controller", {{"02:00.0", 0x030000}}, {"Video0 Primary Graphics Controller Card 02:00.0"}},
        {"a USB controller and an audio device hold 03 elsewhere in their class",
         {{"00:14.0", 0x0C0330}, {"00:1f.3", 0x040300}},
         {}},
        {"other display subclasses",
         {{"03:00.0", 0x030200}, {"81:00.0", 0x038000}},
         {"Video0 Primary Graphics Controller Card 03:00.0", "Video1 Graphics Controller 2 Card 81:00.0"}},
        {"five controllers",
         {{"01:00.0", 0x030000},
          {"02:00.0", 0x030000},
          {"03:00.0", 0x030000},
          {"04:00.0", 0x030000},
          {"05:00.0", 0x030000}},
         {"Video0 Primary Graphics Controller Card 01:00.0", "Video1 Graphics Controller 2 Card 02:00.0",
          "Video2 Graphics Controller 3 Card 03:00.0", "Video3 Graphics Controller 4 Card 04:00.0",
          "Video4 Graphics Controller 5 Card 05:00.0"}},
        {"no PCI at all", {}, {}},
    };
    NoDisplay();
    for (const Case& c : cases) {
        // A new machine for each case, since config-space files left from the case before would be
        // discovered again. It stands in for the fixture's machine until the end of the loop body.
        ScratchMachine own;
        Spaces(own.profile, c.spaces);
        host.PurgeDevices();
        VidPciId(host.Devices());
        std::vector<std::string> seen;
        for (VideoDevice* v : Graphics())
            seen.push_back(v->GetName() + " " + v->GetCaption() + " " + v->GetDescription());
        EXPECT_EQ(c.namesAndCaptions, seen) << c.what;
    }
}

// The slot record is there in both halves of the test, and the health-driver file is the sole
// difference between them. That shows the slot text depends on the driver and not just on the
// firmware table.
TEST_F(Discovery, BusTextGainsTheSlotWhenTheHealthDriverIsThere) {
    using namespace smbiosbytes;
    Bytes slot = Structure(9, 0x900, {1, 0xB6, 0x0D, 4, 4, 3, 0, 0x04, 0x01, 0, 0, 0x01, 0x00}, {"PCIe Slot"});
    machine.profile.Write("smbios.bin", [&] {
        // The table needs its end record after the slot. The bytes are then copied into a string
        // because the profile writes text.
        Bytes all = Join({slot, EndOfTable()});
        return std::string(all.begin(), all.end());
    }());
    Spaces({{"01:00.0", 0x030000}});
    NoDisplay();
    VidPciId(host.Devices());
    ASSERT_EQ(1u, Graphics().size());
    EXPECT_EQ("Bus 1, Device 0, Function 0", Property(Graphics()[0], "BusInfo"));

    host.PurgeDevices();
    // The file is empty: its presence is what counts. The slot is then appended to the bus text
    // with no separator, giving "Function 0Slot 3".
    machine.profile.Write("health-driver", "");
    VidPciId(host.Devices());
    ASSERT_EQ(1u, Graphics().size());
    EXPECT_EQ("Bus 1, Device 0, Function 0Slot 3", Property(Graphics()[0], "BusInfo"));
}

// Each row feeds one or more lines to a fresh device. Memory up to 1024 is shown in KB and above
// that in whole MB, so 1025 gives 1MB and 65536 gives 64MB; a unit in the line is ignored, so "16
// MB" gives 16KB. Text values keep their first word, a later OEMNAME replaces the vendor, keys are
// case-sensitive, and MODETIMING goes into both lists.
TEST_F(Discovery, ProbeLines) {
    struct Case {
        const char* lines;
        const char* property;  // or "timings", "modes"
        std::string expected;
    } cases[] = {
        {"VESAVERSION: VESA 3.0\n", "VesaVersion", "(none)"},
        {"VESAVERSION: Vesa\n", "VesaVersion", "(none)"},
        {"VESAVERSION: 3.0\n", "VesaVersion", "3.0"},
        {"VENDORNAME: Acme Graphics Inc.\n", "Vendor", "Acme"},
        {"VENDORNAME: Acme Graphics Inc.\nOEMNAME: Zenith\n", "Vendor", "Zenith"},
        {"PRODREVISION: 00\n", "ProductRevision", "0"},
        {"PRODREVISION: 01\n", "ProductRevision", "01"},
        {"MEMORY: 1024\n", "Memory", "Video Memory Size = 1024KB"},
        {"MEMORY: 1025\n", "Memory", "Video Memory Size = 1MB"},
        {"MEMORY: 65536\n", "Memory", "Video Memory Size = 64MB"},
        {"MEMORY: 16 MB\n", "Memory", "Video Memory Size = 16KB"},
        {"TIMING: 0x1234\n", "timings", "0x1234"},
        {"MODE: 0x101\n", "modes", "0x101"},
        {"MODETIMING: 0x7\n", "timings", "0x7"},
        {"MODETIMING: 0x7\n", "modes", "0x7"},
        {"GAMMA:\n", "Gamma", "(none)"},
        {"GAMMA: 2.20\n", "Gamma", "2.20"},
        {"gamma: 2.20\n", "Gamma", "(none)"},
        {"MONSERIAL: 000171\nMONMANUFACTURER: GEN\n", "MonitorSerial", "000171"},
        {"SIGNALTYPE: analog\n", "MonitorSyncSignal", "analog"},
        {"PRODNAME: Embedded VGA\n", "ProductName", "Embedded"},
    };
    for (const Case& c : cases) {
        VideoDevice device("Video");
        // Split as the probe's output is, so a row with two lines is applied as two calls, in
        // order.
        for (const std::string& line : ReadLikeFgets(c.lines, 180))
            ApplyProbeLine(&device, line);
        std::string got;
        // Timings and modes are checked in the device's lists, not in its XML. An empty list is
        // shown as "(none)" to match the properties, and indexing it would be undefined.
        if (std::string(c.property) == "timings")
            got = device.GetVideoTimings().empty() ? "(none)" : device.GetVideoTimings()[0];
        else if (std::string(c.property) == "modes")
            got = device.GetHardwareVideoModes().empty() ? "(none)" : device.GetHardwareVideoModes()[0];
        else
            got = Property(&device, c.property);
        EXPECT_EQ(c.expected, got) << c.lines;
    }
}

// The default machine's probe (its profile's gfxsense.txt, which the probe
// stand-in prints as it stands) gives its memory in kilobytes.
TEST_F(Discovery, TheDefaultMachinesProbeGivesItsVideoMemory) {
    std::ifstream in(std::string(CATALOG_DIR) + "/machines/default/gfxsense.txt");
    // Stops here when the file cannot be opened; otherwise the test would go on to report a
    // missing Memory property and hide the cause.
    ASSERT_TRUE(in);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    VideoDevice device("Video");
    for (const std::string& line : ReadLikeFgets(text, 180))
        ApplyProbeLine(&device, line);
    EXPECT_EQ("Video Memory Size = 16MB", Property(&device, "Memory"));
}

// A buffer of 180 bytes holds 179 characters and the terminator. The first line has 10 + 200 + 1 =
// 211 characters, so it comes as pieces of 179 and 32 that join up without loss. The last piece
// has no newline and is still returned.
TEST_F(Discovery, ReadsTheProbeLikeFgetsWith180Bytes) {
    std::string longValue(200, 'v');
    std::vector<std::string> pieces = ReadLikeFgets("PRODNAME: " + longValue + "\nGAMMA: 2\nlast", 180);
    ASSERT_EQ(4u, pieces.size());
    EXPECT_EQ(179u, pieces[0].size());
    EXPECT_EQ("PRODNAME: " + longValue + "\n", pieces[0] + pieces[1]);
    EXPECT_EQ("GAMMA: 2\n", pieces[2]);
    EXPECT_EQ("last", pieces[3]);

    std::vector<std::string> tokens;
    // Runs of delimiters count as one and leading ones are dropped, so no empty token appears.
    VidTokenize("::KEY: value  more\n", tokens, ": \n");
    EXPECT_EQ((std::vector<std::string>{"KEY", "value", "more"}), tokens);
}

// Only a probe that ended with status 0 gives its lines; a failed one adds
// nothing and is told in the debug output.
TEST_F(Discovery, TheProbeRunsFromTheWorkingDirectory) {
    Spaces({{"02:00.0", 0x030000}});
    NoDisplay();
    struct Case {
        const char* what;
        const char* script;  // null: no probe program
        std::string vendor;
        const char* told;  // the debug output's line; null when the probe ran well
    } cases[] = {
        {"probe lines", "echo 'VENDORNAME: Embedded Graphics'\necho 'noise' >&2\n", "Embedded", nullptr},
        {"no probe", nullptr, "(none)", "./gfxsense could not be started: No such file or directory\n"},
        {"a probe that never ends is stopped, its lines not taken", "echo 'VENDORNAME: Late'\nexec sleep 60\n",
         "(none)", "./gfxsense did not answer in time\n"},
        {"a probe that cannot start", "", "(none)", "./gfxsense could not be started: Permission denied\n"},
        {"a probe that prints, then ends with status 3",
         "echo 'VENDORNAME: Failing'\necho 'PRODNAME: Card'\necho 'MEMORY: 8192'\necho 'MONID: 1'\nexit 3\n",
         "(none)", "./gfxsense ended with status 3\n"},
        {"a probe that prints, then crashes", "echo 'VENDORNAME: Crashed'\nkill -SEGV $$\n", "(none)",
         "./gfxsense was ended by signal 11\n"},
    };
    // Keeps the case that never ends to about a second. The setting is not part of the fixture and
    // outlasts it, which is why a longer limit is set at the end.
    SetProbeTimeoutMilliseconds(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.PurgeDevices();
        // Takes away the program of the case before. Without this the case with no probe would
        // find the old script and run it.
        std::remove(program.File("gfxsense").c_str());
        // Three situations come from one field: text makes a runnable script, an empty string
        // makes a file without execute permission, and null leaves no file at all.
        if (c.script && *c.script)
            Probe(c.script);
        else if (c.script)
            program.Write("gfxsense", "not a program");  // not executable
        bool debugBefore = SetDebugOutput(true);
        testing::internal::CaptureStderr();
        VidPciId(host.Devices());
        std::string debug = testing::internal::GetCapturedStderr();
        // The capture is ended and the debug setting put back before the ASSERT below, which
        // leaves the test at once when it fails.
        EnableDebugOutput(debugBefore);
        ASSERT_EQ(1u, Graphics().size());
        EXPECT_EQ(c.vendor, Property(Graphics()[0], "Vendor"));
        if (c.told) {
            EXPECT_NE(debug.find(c.told), std::string::npos) << debug;
            // The script that ends with status 3 prints a product name and a memory size as well,
            // so this shows that none of its lines were kept, not just that the vendor was
            // dropped.
            for (const char* name : {"ProductName", "Memory", "MonitorID"})
                EXPECT_EQ("(none)", Property(Graphics()[0], name)) << name;
        } else {
            // The messages about a probe that failed begin with this text, so its absence means
            // that none was written.
            EXPECT_EQ(debug.find("./gfxsense "), std::string::npos) << debug;
        }
    }
    SetProbeTimeoutMilliseconds(10000);
}

// The server's list is changed before VidPciId() because discovery reads it during that call. A
// mode is written as width, height and depth, so 800x600 at depth 16 becomes "m800x600x16".
TEST_F(Discovery, TheServersModesAtTheRootDepthInItsOrder) {
    Spaces({{"02:00.0", 0x030000}});
    display.modes = {{1024, 768}, {800, 600}, {640, 480}};
    display.depth = 16;
    VidPciId(host.Devices());
    ASSERT_EQ(1u, Graphics().size());
    EXPECT_EQ((std::vector<std::string>{"m1024x768x16", "m800x600x16", "m640x480x16"}),
              Graphics()[0]->GetSoftwareSupportedVideoModes());
    // The fake's counts must balance after a full read: as many closes as opens, and blocks at 0.
    EXPECT_EQ(display.opened, display.closed);
    EXPECT_EQ(0, display.blocks);

    struct Case {
        const char* what;
        const char* call;
    } failures[] = {{"no display", "Open"}, {"no extension", "QueryExtension"}, {"no mode lines", "GetAllModeLines"}};
    for (const Case& c : failures) {
        // This server does have a mode, so an empty list can come just from the failing call. The
        // graphics device itself must still be found, and a display that was opened must be closed
        // on the failure path too.
        FakeVidModeServer failing({{1024, 768}}, {1024, 768});
        failing.FailOn(c.call, 1);
        host.PurgeDevices();
        VidPciId(host.Devices());
        ASSERT_EQ(1u, Graphics().size()) << c.what;
        EXPECT_TRUE(Graphics()[0]->GetSoftwareSupportedVideoModes().empty()) << c.what;
        EXPECT_EQ(failing.opened, failing.closed) << c.what;
    }
}

// A USB product that contains "Mouse" wins over the PS/2 and serial ones, and "usb mouse" does not
// match. Devices are numbered as found and not by the resource's name, so the structure mouse1
// becomes mouse0, and a keyboard on PSAUX takes no number. When nothing is found, one default
// mouse is made, with /dev/mouse and no IRQ.
TEST_F(Discovery, PointingDevices) {
    const std::string ps2 =
        "<structure name='mouse1' caption='PS/2 pointing device'><property name='class' value='MOUSE'/>"
        "<property name='bus' value='PSAUX'/></structure>";
    const std::string serial =
        "<structure name='mouse2' caption='Serial pointing device'><property name='class' value='MOUSE'/>"
        "<property name='bus' value='SERIAL'/></structure>";
    const std::string other =
        "<structure name='kbd' caption='Keyboard'><property name='class' value='KEYBOARD'/>"
        "<property name='bus' value='PSAUX'/></structure>";
    struct Case {
        const char* what;
        std::string resources;          // empty: none
        const char* usb;                // null: no USB list
        std::vector<std::string> mice;  // "name|caption|description|irq|device"
    } cases[] = {
        {"a USB mouse alone hides the others",
         "<osHWResources>" + ps2 + serial + "</osHWResources>",
         "T:  Bus=01 Lev=00\nS:  Manufacturer=Acme\nS:  Product=USB Optical Mouse\n",
         {"mouse0|USB Mouse|USB Mouse||/dev/mouse"}},
        {"a USB list without a mouse",
         "<osHWResources>" + ps2 + serial + "</osHWResources>",
         "S:  Product=xHCI Host Controller\nS:  Product=USB Keyboard\n",
         {"mouse0|PS/2 pointing device|PS/2 Mouse|12|", "mouse1|Serial pointing device|Serial Mouse||"}},
        {"a PS/2 and a serial mouse",
         "<osHWResources>" + other + ps2 + serial + "</osHWResources>",
         nullptr,
         {"mouse0|PS/2 pointing device|PS/2 Mouse|12|", "mouse1|Serial pointing device|Serial Mouse||"}},
        {"none gives the default mouse", "", nullptr, {"mouse0|Mouse|PS/2 Mouse||/dev/mouse"}},
        {"a lower-case product is no mouse", "", "S:  Product=usb mouse\n", {"mouse0|Mouse|PS/2 Mouse||/dev/mouse"}},
    };
    for (const Case& c : cases) {
        ScratchMachine own;
        // An empty string means that no resource file is written, which is a different case from a
        // file with nothing in it.
        if (!c.resources.empty())
            own.profile.Write("hwresources.xml", c.resources);
        if (c.usb)
            own.profile.Write("root/proc/bus/usb/devices", c.usb);
        host.PurgeDevices();
        MouseId(host.Devices());
        std::vector<std::string> seen;
        for (MouseDevice* m : Mice())
            seen.push_back(m->GetName() + "|" + m->GetCaption() + "|" + m->GetDescription() + "|" + m->GetIRQ() + "|" +
                           m->GetDevice());
        EXPECT_EQ(c.mice, seen) << c.what;
    }
    ScratchMachine usb;
    usb.profile.Write("root/proc/bus/usb/devices", "S:  Product=USB Optical Mouse\n");
    // The product text is returned with the line's newline still on it.
    EXPECT_EQ("USB Optical Mouse\n", USB_Mouse_Detection_Subroutine());
}

// The resource file breaks off inside a tag, so reading it raises an error during ID(). The test
// wants both effects: the line in the debug output and the exception reaching the caller.
TEST_F(Discovery, AnErrorDuringIdentificationIsLoggedAndRaisedAgain) {
    VideoTestComponent component;
    machine.profile.Write("hwresources.xml", "<osHWResources><structure");
    bool debugBefore = SetDebugOutput(true);
    testing::internal::CaptureStderr();
    // EXPECT_THROW catches the exception, so the lines after it still end the capture and restore
    // the debug setting.
    EXPECT_THROW(component.ID(), std::exception);
    std::string debug = testing::internal::GetCapturedStderr();
    EnableDebugOutput(debugBefore);
    EXPECT_NE(std::string::npos, debug.find("EXCEPTION CAUGHT: CHECKSCREEN\n")) << debug;
}

}  // namespace
