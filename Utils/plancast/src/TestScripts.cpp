// Profiles into test scripts: the script's attributes from the profile and
// its parameters, the copies of its runTest elements (qualified against
// the survey, deployed over a device class), the super-LED tests last, the
// script file and its entry of the station list.
#include "Utils/plancast/src/TestScripts.h"

#include "Utils/plancast/src/NumberText.h"
#include "Utils/plancast/src/ProfileNames.h"
#include "Utils/plancast/src/ProfileWalk.h"
#include "Utils/plancast/lib/Strprintf.h"
#include "Utils/plancast/lib/XmlFiles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace plancast {

namespace names = profilexml;
using xml::XmlElement;
using xml::XmlObject;

namespace {

std::string Attribute(const XmlElement* element, const char* name) { return element->GetAttributeValue(name, ""); }

// Sets an attribute on the element for each `parameter` child: its
// `keyword` names the attribute, its `value` is the value.
void ApplyParameters(XmlElement* target, const XmlElement* source) {
    for (const XmlElement* parameter : source->FindElements(names::parameter))
        target->SetAttribute(Attribute(parameter, names::keyword), Attribute(parameter, names::value));
}

// Writes a document whole; a file that cannot be written ends the run with
// its name and the system's reason.
void WriteWhole(const xml::XmlDocument& document, const std::string& name) {
    if (!xml::WriteXmlFile(&document, name, false))
        throw std::runtime_error(strprintf("Cannot write %s: %s", name.c_str(), std::strerror(errno)));
}

// The first device of the survey with that name, or null.
XmlElement* SurveyDevice(const TranslationRun& run, const std::string& name) {
    std::vector<XmlElement*> found = run.idResult->FindElements(std::string(names::category) + "/" +
                                                                StepWithAttribute(names::device, names::name, name));
    return found.empty() ? nullptr : found.front();
}

// The first handling of a runTest rewrites it in place: `component` moves
// behind the profile's own attributes and the parameters become attributes
// after it. A later handling (a further pass of a loop) finds it so and
// leaves it, so that every pass adds the same copy.
void RewriteOnce(TranslationRun& run, XmlElement* runTest) {
    if (!run.rewrittenTests.insert(runTest).second)
        return;
    std::string component = Attribute(runTest, names::component);
    runTest->DeleteAttribute(names::component);
    runTest->SetAttribute(names::component, component);
    ApplyParameters(runTest, runTest);
    runTest->DeleteElements(names::parameter);
}

void AddCopy(TranslationRun& run, const XmlElement* runTest) {
    XmlElement copy(*runTest);
    copy.SetAttribute(names::component, Attribute(runTest, names::component) + GetComponentExtension());
    run.finishedProduct.AddNestedObject(copy);
}

}  // namespace

std::string GetComponentExtension() { return ".so"; }

std::string GetFloppyDevice() { return "fd"; }

int HandlePROFILE(TranslationRun& run, XmlElement* profile) {
    xml::XmlDocument& script = run.finishedProduct;
    script.SetTagname(names::diagRun);
    std::string keyword = Attribute(profile, names::keyword);
    if (!keyword.empty())
        script.SetAttribute(names::caption, keyword);
    const XmlElement* container = profile->GetParentElement();
    std::string product = container ? Attribute(container, names::product) : std::string();
    if (!product.empty())
        script.SetAttribute(names::product, product);
    ApplyParameters(&script, profile);
    if (AtoiValue(Attribute(&script, names::qualifyDevices)) != 0)
        run.qualifyDevices = true;
    // In 64 bits: hours beyond about 600 000 would wrap round in an int.
    long long hours = AtoiValue(Attribute(&script, names::testHrs));
    long long minutes = AtoiValue(Attribute(&script, names::testMins));
    if (hours != 0 || minutes != 0)
        script.SetAttribute(names::totalTestTime, strprintf("%lld", hours * 3600 + minutes * 60));

    IterateElements(run, profile);

    std::string name = run.path + Attribute(profile, names::abbrev) + names::xmlExtension;
    randomizeSuperLedTests(run);
    WriteWhole(script, name);
    script.Clear();

    XmlElement entry(names::src, "");
    entry.SetAttribute(names::name, name);
    entry.SetAttribute(names::caption, keyword);
    entry.SetAttribute(names::station, strprintf("%d", run.station));
    ++run.station;
    run.factoryXML.AddNestedObject(entry);
    return 1;
}

int HandleRUNTEST(TranslationRun& run, XmlElement* runTest) {
    if (Attribute(runTest, names::disabled) == names::yes)
        return 1;
    std::string deviceName = Attribute(runTest, names::device);
    if (deviceName == names::floppyName)
        deviceName = GetFloppyDevice();
    XmlElement* device = SurveyDevice(run, deviceName);
    if ((run.qualifyDevices || Attribute(runTest, names::required) == names::yes) && !device)
        return 1;
    RewriteOnce(run, runTest);

    if (Attribute(runTest, names::deployAll) != names::yes || !device) {
        AddCopy(run, runTest);
        return 1;
    }
    // One copy per device of the found device's class in its category.
    std::string deviceClass = Attribute(device, names::class_x);
    for (const XmlElement* sibling : device->GetParentElement()->FindElements(names::device)) {
        if (Attribute(sibling, names::class_x) != deviceClass)
            continue;
        runTest->SetAttribute(names::device, Attribute(sibling, names::name));
        AddCopy(run, runTest);
    }
    return 1;
}

int randomizeSuperLedTests(TranslationRun& run) {
    xml::XmlDocument& script = run.finishedProduct;
    std::vector<XmlElement> superLed;
    for (auto child = script.BeginNestedObjects(); child != script.EndNestedObjects();) {
        auto* element = dynamic_cast<XmlElement*>(*child);
        if (element && element->GetTagname() == names::runTest &&
            Attribute(element, names::superLedTest) == names::yes) {
            superLed.push_back(*element);
            child = script.DeleteNestedObject(child);
        } else {
            ++child;
        }
    }
    // The generator is never seeded: the same count gives the same order.
    for (std::size_t i = 1; i < superLed.size(); ++i) {
        std::size_t j = static_cast<std::size_t>(lrand48()) % (i + 1);
        std::swap(superLed[i], superLed[j]);
    }
    // Each goes in at the same index, before the ones put in earlier.
    std::size_t stayed = script.GetNumberOfNestedObjects();
    for (const XmlElement& test : superLed)
        script.AddNestedObject(test, script.BeginNestedObjects() + static_cast<std::ptrdiff_t>(stayed));
    return 1;
}

void StartStationList(TranslationRun& run) {
    run.factoryXML.SetTagname(names::factory);
    run.factoryXML.SetAttribute(names::station, "0");
    run.factoryXML.SetAttribute(names::serialnum, run.idResult->GetXpathValue(names::serialNumberPath, ""));
}

void WriteStationList(const TranslationRun& run) { WriteWhole(run.factoryXML, run.path + names::stationListFile); }

}  // namespace plancast
