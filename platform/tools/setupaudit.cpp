// The configuration-verify program's stand-in, run by the configuration
// check page from the program's directory: compares "actual.xml" (the
// identification result the page wrote) with the machine profile's
// "expectedconfig.xml" and writes the verdict (default "staudoutput.xml",
// or the file after -o). Without an expected configuration every machine
// passes.
//
// expectedconfig.xml:
//   <expectedConfiguration>
//     <property name='N' caption='C' path='P' value='V'/>  the value at the
//         path P of actual.xml (the XML library's path, "a/b/@attr" for an
//         attribute, "a/b" for an element's text) must be V
//     <device name='N' class='K' description='D' path='P'/>  the path P
//         must find an element in actual.xml
//   </expectedConfiguration>
// The verdict: <verifyResult verifyResult='passed|failed'> with a property
// child per value that differs (value: expected, actual: found) and a
// device child per device not found. Exit status 0 when the verdict was
// written, 1 when it was not, 2 on a bad command line.
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "xml/XmlObject.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

XmlObject Verdict(const XmlObject& expected, const XmlObject& actual) {
    XmlObject verdict("<verifyResult/>");
    bool passed = true;
    for (const XmlObject* property : expected.FindObjects("property")) {
        std::string want = property->GetAttributeValue("value");
        std::string found = actual.GetXpathValue(property->GetAttributeValue("path"), "");
        if (found == want)
            continue;
        passed = false;
        XmlObject* failed = verdict.AddObject(XmlObject("<property/>"));
        failed->SetAttribute("name", property->GetAttributeValue("name"));
        failed->SetAttribute("caption", property->GetAttributeValue("caption"));
        failed->SetAttribute("value", want);
        failed->SetAttribute("actual", found);
        failed->SetAttribute("verifyResult", "value differs");
    }
    for (const XmlObject* device : expected.FindObjects("device")) {
        if (actual.FindFirstMatch(device->GetAttributeValue("path"), ""))
            continue;
        passed = false;
        XmlObject* missing = verdict.AddObject(XmlObject("<device/>"));
        for (const char* name : {"name", "class", "description", "caption"})
            if (!device->GetAttributeValue(name).empty())
                missing->SetAttribute(name, device->GetAttributeValue(name));
        missing->SetAttribute("verifyResult", "not found");
    }
    verdict.SetAttribute("verifyResult", passed ? "passed" : "failed");
    return verdict;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output = "staudoutput.xml";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            output = argv[++i];
        } else {
            std::fprintf(stderr, "usage: setupaudit [-o output.xml]\n");
            return 2;
        }
    }
    XmlObject verdict;
    try {
        std::string text;
        if (!ReadProfileText("expectedconfig.xml", text)) {
            verdict = XmlObject("<verifyResult verifyResult='passed'/>");
        } else {
            XmlObject expected(text);
            XmlObject actual;
            if (!actual.LoadFromFile("actual.xml"))
                verdict = XmlObject("<verifyResult verifyResult='actual.xml is missing'/>");
            else
                verdict = Verdict(expected, actual);
        }
    } catch (const std::exception& error) {
        verdict = XmlObject("<verifyResult/>");
        verdict.SetAttribute("verifyResult", std::string("unreadable configuration: ") + error.what());
    }
    if (!verdict.SaveToFile(output)) {
        std::fprintf(stderr, "setupaudit: %s could not be written\n", output.c_str());
        return 1;
    }
    return 0;
}
