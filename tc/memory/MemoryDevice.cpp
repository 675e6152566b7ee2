// The memory devices: streams, copies and what each reports when it is
// identified or catalogued.
#include "tc/memory/MemoryDevice.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/FactoryOutput.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "tc/memory/MemoryTestComponent.h"
#include "tc/memory/MemoryLedTests.h"
#include "tc/memory/MemoryTests.h"
#include "tc/memory/ParmValues.h"
#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"
#include "framework/StreamTable.h"
#include "framework/Test.h"
#include "xml/Translator.h"
#include "tc/memory/memxml.h"
#include "platform/jvrcommon/qhx.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

// Writes each memory device's identification into its XML element, attaches its tests and streams
// its fields. A DIMM group reports the texts stored in it; the total-memory device also asks the
// owning component for the DIMM records and the memory states. The texts, sizes and component
// pointer must therefore be filled before DoID runs: without a component a group keeps the
// smallest cache size, and the total-memory device stops after its attributes.
static ClassRegistrar<MemoryDevice> MemoryDeviceClassRegistrar;

namespace {

const uint32_t smallestCacheBytes = 4096;
// The system-board DIMMs add up to no more than this (K) on a machine with
// little memory there.
const uint64_t lowSystemBoardLimitK = 4093;
// DIMM records with a higher board number get no card structure.
const int highestBoard = 31;

std::string YesNo(bool on) { return Translate(on ? "Yes" : "No"); }

// A property with only name, caption and value.
XmlObject PlainProperty(const std::string& name, const std::string& caption, const std::string& value) {
    XmlObject property;
    property.SetTag(xmldef::property);
    property.AddAttribute(xmldef::name, name);
    property.AddAttribute(xmldef::caption, caption);
    property.AddAttribute(xmldef::value, value);
    return property;
}

XmlObject NamedStructure(const std::string& name, const std::string& caption) {
    XmlObject structure;
    structure.SetTag(xmldef::structure);
    structure.AddAttribute(xmldef::name, name);
    structure.AddAttribute(xmldef::caption, caption);
    return structure;
}

// Appends at list[count] and raises the count only when there is room; a full list or a negative
// count leaves both untouched. With a capacity of 16, the seventeenth board is refused. Duplicates
// are not looked for, so a caller that wants none must check first.
bool AddToList(int* list, int& count, unsigned capacity, int number, const char* what) {
    if (count < 0 || static_cast<unsigned>(count) >= capacity) {
        dbgprintf("memory device: no room for %s %d (%u kept)\n", what, number, capacity);
        return false;
    }
    list[count++] = number;
    return true;
}

}  // namespace

MemoryDevice::MemoryDevice(const std::string& name) : Device(name, true) {}

// The base class's part comes first, and the order of the calls is the layout for both directions.
// Only the base class is given the version.
void MemoryDevice::ReadAndWrite(ptstream& stream, direction dir, unsigned version) {
    Device::ReadAndWrite(stream, dir, version);
    StreamPointer(stream, dir, component);
    StreamField(stream, dir, groupNumber);
    StreamField(stream, dir, boardNumber);
    for (std::string* field : {&spareText, &locatorText, &labelText, &memoryType, &sizeText, &testingText, &sizeKText,
                               &captionText, &startText, &endText})
        StreamField(stream, dir, *field);
    for (uint32_t* field : {&startK, &endK, &maxCacheSize, &testingSizeK})
        StreamField(stream, dir, *field);
    StreamField(stream, dir, boardCount);
    StreamField(stream, dir, moduleCount);
    StreamField(stream, dir, eccMemory);
    StreamTable(stream, dir, boards, "memory device boards");
    StreamTable(stream, dir, modules, "memory device modules");
    StreamField(stream, dir, lowSystemBoardMemory);
    // The counts mark where the used part of each table ends and where the next entry goes, so a
    // value outside 0 to 16 boards or 0 to 64 modules would lead past the arrays. Only reading
    // needs the check.
    if (dir == dirRead && (boardCount < 0 || static_cast<unsigned>(boardCount) > boardCapacity || moduleCount < 0 ||
                           static_cast<unsigned>(moduleCount) > moduleCapacity))
        throw std::runtime_error("Stream holds a memory device with too many boards or modules");
}

Persistent* MemoryDevice::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

const char* MemoryDevice::GetClassName() const { return memxml::memoryDevice; }

bool MemoryDevice::AddBoard(int board) { return AddToList(boards, boardCount, boardCapacity, board, "board"); }

bool MemoryDevice::AddModule(int module) { return AddToList(modules, moduleCount, moduleCapacity, module, "module"); }

void MemoryDevice::AttachTest(XmlObject& element, Test* test) {
    AddTest(test);
    element.AddObject(test->GetXmlElement());
}

// A catalog entry gets fixed texts, since it describes the kind of device; an identified device
// shows the texts that CreateDevices stored.
void MemoryDevice::DoID(XmlObject& element, bool catalog) {
    element.SetAttribute(xmldef::category, Translate("Memory"));
    if (catalog) {
        element.SetAttribute(xmldef::caption, Translate("DIMM"));
        element.SetAttribute(xmldef::description, Translate("Memory"));
    } else {
        element.SetAttribute(xmldef::caption, captionText);
        element.SetAttribute(smbdef::raw, sizeKText);
        element.SetAttribute(xmldef::testOnly, "1");
        element.SetAttribute(xmldef::description, testingText);
    }
    // This depends on the size alone, so a catalog device with size 0 carries the attribute and
    // still gets its tests below.
    if (testingSizeK == 0)
        element.SetAttribute(xmldef::listWithoutTests, "1");
    element.SetAttribute(xmldef::component, memxml::componentFile);
    if (testingSizeK != 0 || catalog) {
        AttachTest(element, new AddressTest(this));
        AttachTest(element, new WalkTest(this));
        AttachTest(element, new NoiseTest(this));
        AttachTest(element, new MarchTest(this));
        AttachTest(element, new RandomAddressTest(this));
        // Called before the CacheTest is created, so the test is handed a device whose
        // maxCacheSize is already set.
        GetMaxCacheSize();
        AttachTest(element, new CacheTest(this));
    }
}

// Goes through the SMBIOS cache structures (type 7) and keeps the largest installed size, starting
// from 4096 bytes so that the result is never below that, even with no component or no cache
// listed.
void MemoryDevice::GetMaxCacheSize() {
    maxCacheSize = smallestCacheBytes;
    if (!component)
        return;
    const XmlObject& smbios = component->Smbios();
    for (const XmlObject* cache : smbios.FindMatchingObjects(xmldef::structure, "@type='7'")) {
        for (const XmlObject* property : cache->FindObjects(xmldef::property)) {
            if (property->CompareAttributeValue(xmldef::name, smbdef::installedCacheSize) != 0)
                continue;
            uint32_t kilobytes = 0;
            ParseParmValue(property->GetAttributeValue(smbdef::raw, "").c_str(), parm32Bit, &kilobytes);
            // The raw value counts K: 512 becomes 524288 bytes. The shift is done in 64 bits
            // because 4194304 K is 2^32 bytes and would wrap to 0 in 32 bits; such a size is cut
            // to UINT32_MAX below.
            uint64_t bytes = uint64_t(kilobytes) << 10;
            if (bytes > maxCacheSize)
                maxCacheSize = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
        }
    }
}

Persistent* TotalMemoryDevice::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }

// The catalog flag is ignored: the stored texts are written either way, and the component pointer
// decides how much follows.
void TotalMemoryDevice::DoID(XmlObject& element, bool) {
    element.SetAttribute(xmldef::category, Translate("Memory"));
    element.SetAttribute(xmldef::caption, captionText);
    element.SetAttribute(xmldef::description, testingText);
    element.SetAttribute(xmldef::component, memxml::componentFile);
    element.SetAttribute(xmldef::value, sizeText);
    // Everything below needs the component, and GetDimmInfo uses it without a check of its own.
    if (!component)
        return;
    GetDimmInfo(element);
    element.AddProperty(memxml::eccStatus, Translate("ECC memory installed"), YesNo(component->IsEccMemoryInstalled()),
                        0);
    element.AddProperty(memxml::paeStatus, Translate("Hardware PAE enabled"), YesNo(component->IsPaeEnabled()), 0);
    // The property is left out when no state was reported, so its absence does not mean "No".
    if (component->IsDualChannelReported())
        element.AddProperty(memxml::dualChannelStatus, Translate("Dual Channel Memory Mode Enabled"),
                            YesNo(component->IsDualChannelEnabled()), 0);
    GetMemoryUsageInfo(element);
    if (qhxIsHealthAvailable())
        GetTenacoreInfo(element);

    // Adds up what the records say the driver can test, in 64 bits, passing over empty slots. When
    // the driver lists chunks, CreateDevices leaves a group's size with its first DIMM and sets
    // the others to 0, so a shared first range counts once. The sum decides whether the ReadTest
    // is attached; 2097152 K is shown as 2048 Mbytes.
    uint64_t testableK = 0;
    for (unsigned slot = 0; slot < MemoryTestComponent::memDeviceCapacity; ++slot)
        if (const MemDevice* record = component->GetMemDevice(slot))
            testableK += record->testingSizeK;
    if (testableK != 0 && FactoryOutputEnabled())
        element.AddProperty(Translate(memxml::totalMemoryPropName), Translate(memxml::totalMemoryPropCaption),
                            strprintf("%llu Mbytes", static_cast<unsigned long long>(testableK >> 10)), 0);
    if (testableK != 0)
        AttachTest(element, new ReadTest(this));
    // This temporary object only answers whether the LED tests are supported; the tests attached
    // are separate objects.
    if (MemoryLedTest(this).IsSupported()) {
        AttachTest(element, new MemoryCartridgeLedTest(this));
        AttachTest(element, new MemoryDimmLedTest(this));
        AttachTest(element, new MemoryRandomLedTest(this));
    }
    AttachTest(element, new EccTest(this));
}

// Goes through all slots once for the system board and once more for each card number, so the
// DIMMs come out by board and, within a board, in slot order. It also sets lowSystemBoardMemory on
// the way.
void TotalMemoryDevice::GetDimmInfo(XmlObject& element) {
    auto caption = [](const MemDevice& record) {
        return strprintf("%s %s (%s)", Translate("DIMM").c_str(), record.moduleText.c_str(), record.memoryType.c_str());
    };

    XmlObject systemBoard = NamedStructure(memxml::systemBoard, Translate("System board"));
    uint64_t systemBoardK = 0;
    for (unsigned slot = 0; slot < MemoryTestComponent::memDeviceCapacity; ++slot) {
        const MemDevice* record = component->GetMemDevice(slot);
        if (!record || record->boardNumber != 0)
            continue;
        // The speed is added only for a slot with memory in it; an empty one shows its size text
        // alone.
        std::string value = record->sizeK != 0
                                ? strprintf("%s (%s)", record->sizeText.c_str(), record->speedText.c_str())
                                : record->sizeText;
        // Board and slot are both part of the name, which keeps it unique: slot 3 of the system
        // board ends in "0_3", slot 3 of card 2 in "2_3".
        systemBoard.AddObject(PlainProperty(strprintf("%s0_%u", xmldef::memDevice, slot), caption(*record), value));
        systemBoardK += record->sizeK;
    }
    // A sum of 0, as when all DIMMs sit on cards, sets the flag too.
    lowSystemBoardMemory = systemBoardK <= lowSystemBoardLimitK;
    if (systemBoard.GetNumberOfObjects() > 0)
        element.AddObject(systemBoard);

    for (int board = 1; board <= highestBoard; ++board) {
        // Built for each number but added only if a DIMM was found, so unused card numbers leave
        // no empty structure.
        XmlObject card = NamedStructure(strprintf("%s%d", memxml::card, board),
                                        strprintf("%s %d", Translate("Card").c_str(), board));
        for (unsigned slot = 0; slot < MemoryTestComponent::memDeviceCapacity; ++slot) {
            const MemDevice* record = component->GetMemDevice(slot);
            if (record && record->boardNumber == board)
                card.AddObject(PlainProperty(strprintf("%s%d_%u", xmldef::memDevice, board, slot), caption(*record),
                                             record->sizeText));
        }
        if (card.GetNumberOfObjects() > 0)
            element.AddObject(card);
    }
}
