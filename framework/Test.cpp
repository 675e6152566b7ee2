/*
 * Holds the settings and running state of a test, streams them and describes the test as XML.
 * TestElement builds the description from the flags, a fixed retries parameter and the test's own
 * parameter list; GetXmlString turns it into text, and GetXmlElement parses that text again. The
 * device pointer is a link back to the device under test, whose busy flag decides whether the test
 * is blocked.
 */
#include "framework/Test.h"

#include "framework/Device.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <algorithm>

Test::Test() = default;

Test::Test(const std::string& name, Device* device) : name(name), device(device) {}

// Written out by hand because the atomic canceled cannot be copied by a defaulted constructor; a
// new field must be added here or the copy loses it. The device pointer is taken as it is, and
// Device's copy constructor redirects it afterwards. The parameter list is not named, so the copy
// starts with an empty one.
Test::Test(const Test& other)
    : Persistent(),
      interactive(other.interactive),
      requiresMedia(other.requiresMedia),
      requiresEquipment(other.requiresEquipment),
      requiresWindow(other.requiresWindow),
      quick(other.quick),
      complete(other.complete),
      localOnly(other.localOnly),
      singleThread(other.singleThread),
      fieldtest(other.fieldtest),
      destructive(other.destructive),
      disableUITime(other.disableUITime),
      name(other.name),
      device(other.device),
      loop(other.loop),
      recordNum(other.recordNum),
      canceled(other.canceled.load()),
      retries(other.retries),
      currentTry(other.currentTry),
      startTime(other.startTime),
      endTime(other.endTime),
      caption(other.caption),
      description(other.description),
      status(other.status),
      progress(other.progress),
      errorElement(other.errorElement),
      operationCaption(other.operationCaption),
      promptText(other.promptText),
      trySuffix(other.trySuffix),
      promptOptions(other.promptOptions),
      promptReply(other.promptReply),
      lastCPU(other.lastCPU),
      unavailable(other.unavailable) {}

Test::~Test() = default;

// One sequence of calls serves reading and writing, so the order here is the stream format, and a
// field added, dropped or moved makes earlier streams unreadable. The parameters and errorElement
// are not part of it.
void Test::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    StreamField(stream, dir, name);
    StreamPointer(stream, dir, device);
    StreamField(stream, dir, loop);
    StreamField(stream, dir, recordNum);
    StreamField(stream, dir, canceled);
    StreamField(stream, dir, retries);
    StreamField(stream, dir, currentTry);
    StreamField(stream, dir, startTime);
    StreamField(stream, dir, endTime);
    StreamField(stream, dir, caption);
    StreamField(stream, dir, description);
    StreamField(stream, dir, status);
    StreamField(stream, dir, progress);
    StreamField(stream, dir, operationCaption);
    StreamField(stream, dir, promptText);
    StreamField(stream, dir, trySuffix);
    StreamField(stream, dir, promptOptions);
    StreamField(stream, dir, promptReply);
    StreamField(stream, dir, lastCPU);
    // The loop goes over addresses because a list of bool values would hold copies, and a read
    // would then never reach the members. The order of the list belongs to the stream format too.
    for (bool* flag : {&interactive, &requiresMedia, &requiresEquipment, &requiresWindow, &quick, &complete, &localOnly,
                       &singleThread, &fieldtest, &destructive})
        StreamField(stream, dir, *flag);
    StreamField(stream, dir, disableUITime);
    StreamField(stream, dir, unavailable);
}

bool Test::LocksDevice() { return false; }

// A test without a device is never blocked.
bool Test::IsBlocked() const { return device && device->IsBusy(); }

void Test::DoSetup(const XmlObject&) {}

void Test::DoCleanup(const XmlObject&) {}

// Clamps to 1 through 5: 0 becomes 1, 3 stays 3 and 9 becomes 5. The same bounds are published as
// min and max in TestElement, so change them together.
void Test::SetRetries(int n) { retries = std::min(5, std::max(1, n)); }

namespace {

const char* Flag(bool on) { return on ? "1" : "0"; }

}  // namespace

std::string Test::GetXmlString() const { return TestElement().GetXmlString(); }

// Goes through the text form, so the result is a freshly parsed element and not the tree that
// TestElement built.
XmlObject Test::GetXmlElement() const { return XmlObject(GetXmlString()); }

XmlObject Test::TestElement() const {
    XmlObject element;
    element.SetTag(xmldef::test);
    element.AddAttribute(xmldef::name, name);
    element.AddAttribute(xmldef::caption, caption);
    element.AddAttribute(xmldef::description, description);
    element.AddAttribute(xmldef::interactive, Flag(interactive));
    element.AddAttribute(xmldef::requiresMedia, Flag(requiresMedia));
    element.AddAttribute(xmldef::requiresEquipment, Flag(requiresEquipment));
    element.AddAttribute(xmldef::quick, Flag(quick));
    element.AddAttribute(xmldef::complete, Flag(complete));
    element.AddAttribute(xmldef::requiresWindow, Flag(requiresWindow));
    element.AddAttribute(xmldef::localOnly, Flag(localOnly));
    element.AddAttribute(xmldef::singleThread, Flag(singleThread));
    element.AddAttribute(xmldef::destructive, Flag(destructive));
    element.AddAttribute(xmldef::fieldtest, Flag(fieldtest));
    // Written only when positive; a missing attribute means that no such time is set.
    if (disableUITime > 0)
        element.AddAttribute(xmldef::disableUITime, disableUITime);
    if (!unavailable.empty())
        element.AddAttribute(xmldef::unavailable, unavailable);

    // Every test offers retries without having it in its ParameterList, so ParameterList::Parse
    // does not deliver the value. The default of 2 is only what the description publishes; nothing
    // here sets the member to it.
    XmlObject retriesParameter;
    retriesParameter.SetTag(xmldef::parameter);
    retriesParameter.AddAttribute(xmldef::name, xmldef::retries);
    retriesParameter.AddAttribute(xmldef::caption, Translate("Retries"));
    retriesParameter.AddAttribute(xmldef::description, Translate("Number of retries if test fails"));
    retriesParameter.AddAttribute(xmldef::type, xmldef::int_x);
    retriesParameter.AddAttribute(xmldef::min, 1);
    retriesParameter.AddAttribute(xmldef::max, 5);
    retriesParameter.AddAttribute(xmldef::defaultValue, 2);
    element.AddObject(retriesParameter);
    // The list's own element has no tag; it follows the retries parameter and holds one child for
    // each parameter.
    element.AddObject(parameters.ToXml());
    return element;
}

std::vector<std::string> Test::GetSuperLEDPrompts() {
    // Filled once, on the first call, and the language guarantees that this is safe between
    // threads. The texts keep the translation in force at that moment, even if the language
    // changes later. Callers get their own copy of the vector, in the order of the keys below.
    static const std::vector<std::string> prompts = [] {
        std::vector<std::string> texts;
        for (const char* key :
             {"Keyboard", "Hard Drive", "CDROM Drive", "Floppy Drive", "Tape Drive", "Zip Drive", "Charge LED",
              "DVD Drive", "Green Power LED", "Red Power LED", "CDRW Drive", "DVDRW Drive", "Combo Drive"})
            texts.push_back(Translate(key));
        return texts;
    }();
    return prompts;
}
