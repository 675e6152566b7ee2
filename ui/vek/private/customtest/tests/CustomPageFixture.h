// The custom-test page family inside the test process: a program directory
// with the scripted engine, an identification whose tests take "bool",
// "ENUM", "dword" and "int" parameters, the page tags with a capturing
// writer and posts through the extension's request entry.
#pragma once

#include "ui/vek/private/sentrid/tests/DiagTestSupport.h"
#include "ui/vek/private/sentrid/tests/FakeDiagRequest.h"

#include "testsupport/webserver/CapturingWriter.h"
#include "ui/vek/private/customtest/CustomTest.h"
#include "webserver/http/IsapiControlBlock.h"
#include "testsupport/ScopedEnv.h"
#include "xml/xmldef.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <optional>
#include <string>
#include <vector>

namespace customtest {

using diagtest::DiagProgram;
using diagtest::FakeRequest;

inline XmlObject Parameter(const std::string& name, const std::string& type, const std::string& defaultValue) {
    XmlObject parameter;
    parameter.SetTag(xmldef::parameter);
    parameter.SetAttribute(xmldef::name, name);
    parameter.SetAttribute(xmldef::type, type);
    parameter.SetAttribute(xmldef::caption, "Caption of " + name);
    parameter.SetAttribute(xmldef::description, "About " + name);
    parameter.SetAttribute(xmldef::defaultValue, defaultValue);
    return parameter;
}

// A test with every flag the pages read "0" but fieldtest, and the four
// parameter kinds: flag (bool), mode (ENUM of "fast" and "Slow"), address
// (dword) and count (int).
inline XmlObject TestWithParameters(const std::string& name) {
    XmlObject test;
    test.SetTag(xmldef::test);
    test.SetAttribute(xmldef::name, name);
    test.SetAttribute(xmldef::caption, "Test " + name);
    test.SetAttribute(xmldef::description, "Checks " + name);
    for (const char* flag :
         {xmldef::interactive, xmldef::localOnly, xmldef::destructive, xmldef::requiresMedia, xmldef::requiresEquipment,
          xmldef::requiresWindow, xmldef::singleThread})
        test.SetAttribute(flag, "0");
    test.SetAttribute(xmldef::fieldtest, "1");
    test.AddObject(Parameter("flag", "bool", "1"));
    XmlObject mode = Parameter("mode", "TEST_ENUM", "fast");
    mode.AddObject(XmlObject("<textItem name='fast' caption='Fast'/>"));
    mode.AddObject(XmlObject("<textItem name='Slow' caption='Slow &amp; careful'/>"));
    test.AddObject(mode);
    test.AddObject(Parameter("address", "dword", "10H"));
    test.AddObject(Parameter("count", "int", "5"));
    return test;
}

inline XmlObject Device(const std::string& name, const std::string& deviceClass, const std::string& caption) {
    XmlObject device;
    device.SetTag(xmldef::device);
    device.SetAttribute(xmldef::name, name);
    device.SetAttribute(xmldef::class_x, deviceClass);
    device.SetAttribute(xmldef::caption, caption);
    device.SetAttribute(xmldef::description, "Description of " + name);
    device.SetAttribute(xmldef::component, "libcheckfixture.so");
    return device;
}

inline XmlObject Identification(const std::vector<XmlObject>& devices) {
    XmlObject root("<diagOutput type='idResult' percentComplete='100'><category caption='System'/></diagOutput>");
    XmlObject& category = *root.FindFirstMatch(xmldef::category, "");
    for (const XmlObject& device : devices)
        category.AddObject(device);
    return root;
}

// Two devices of class "disk" (the first with a slot) and one "memory0",
// each with the test "t1" (the second disk also with "t2").
inline XmlObject TwoDisksAndMemory() {
    XmlObject first = Device("diskA", "disk", "Disk A");
    first.SetAttribute(xmldef::Slot, "3");
    first.AddObject(TestWithParameters("t1"));
    XmlObject second = Device("diskB", "disk", "Disk B");
    second.AddObject(TestWithParameters("t1"));
    second.AddObject(TestWithParameters("t2"));
    XmlObject memory = Device("memory0", "memory", "Memory");
    memory.AddObject(TestWithParameters("t1"));
    return Identification({first, second, memory});
}

inline std::vector<std::string> Attributes(const XmlObject& element) {
    std::vector<std::string> list;
    for (const XmlAttribute* a = element.BeginAttributes(); a != element.EndAttributes(); ++a)
        list.push_back(a->GetName() + "=" + a->GetValue());
    return list;
}

const std::vector<std::string> sameOrigin = {"Host: 127.0.0.1:2381", "Origin: https://127.0.0.1:2381"};

class CustomPages : public ::testing::Test {
protected:
    ScratchDir scratch;
    DiagProgram program{scratch.File("program")};
    ScopedEnv factory{"FACTORY", std::nullopt};
    ScopedEnv quillon{"QUILLON", std::nullopt};

    void SetUp() override {
        program.Script("");
        CustomTestValues() = RememberedTestValues();
        DiagVekServer::interactive = false;
        DiagVekServer::IDObject = TwoDisksAndMemory();
        clientAddress = htonl(INADDR_LOOPBACK);
    }

    // The tag's output; the body is the request's posted form.
    static std::string Page(TagHandler tag, const std::string& body = "") {
        CapturedPage().clear();
        std::string data = body;
        EXTENSION_CONTROL_BLOCK ecb{};
        ecb.lpbData = reinterpret_cast<unsigned char*>(&data[0]);
        EXPECT_EQ(tag(&ecb, CapturingWriter, 0), 1);
        return CapturedPage();
    }
    // Posts the form to the page as a browser on the server would; returns
    // the page sent back.
    static std::string Post(const std::string& page, const std::string& form) {
        FakeRequest request("POST", page, form, sameOrigin);
        request.Run();
        return request.Page().text;
    }
    static XmlObject SubmittedRun() { return diagtest::EchoedRun(); }
    std::size_t RunsSent() const {
        std::string log = program.EngineLog();
        std::size_t n = 0;
        for (std::string::size_type at = log.find("<diagRun"); at != std::string::npos;
             at = log.find("<diagRun", at + 1))
            ++n;
        return n;
    }
    static XmlObject* TestOf(const std::string& device, const std::string& test) {
        return FindIdentifiedTest(device, test, false);
    }
    static std::vector<std::string> Stored(const std::string& device, const std::string& test) {
        XmlObject* element = TestOf(device, test);
        const XmlObject* stored = element ? element->FindFirstMatch(xmldef::formData, "") : nullptr;
        return stored ? Attributes(*stored) : std::vector<std::string>{"(none)"};
    }
};

}  // namespace customtest
