// The devices an identification reports: the total-memory device and one
// device per group of DIMMs that SMBIOS maps to the same address range
// (first ranges in one pass, second ranges in another).
#include "tc/memory/MemoryTestComponent.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "tc/memory/MemoryAvailability.h"
#include "tc/memory/MemoryDevice.h"
#include "tc/memory/ParmValues.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <vector>

namespace {

// Turns the DIMM records into devices and puts them into the component's device set. After the
// total-memory device, each record not yet grouped starts a group and takes in later records with
// the same start and end. The group number written back into the record keeps it from being taken
// twice, so group1 and group2 must be 0 on entry. The testing sizes come from the driver's
// availability reply, which has to be fetched first.
const uint32_t wholeQueryEndK = 0x4000000;  // the range of the availability query

std::string ValueK(uint32_t kilobytes) {
    char text[parmValueKSize];
    CreateParmValueK(kilobytes, text, sizeof text);
    return text;
}

// Rounds down to whole megabytes: 1536 K is shown as 1.
std::string MegabytesText(uint64_t kilobytes, const char* unitKey) {
    return strprintf("%llu %s", static_cast<unsigned long long>(kilobytes >> 10), Translate(unitKey).c_str());
}

std::string BoardText(int board) {
    return board == 0 ? Translate("System board") : strprintf("%s %d", Translate("Card").c_str(), board);
}

// The label as a group shows it: "DIMM 01" as "DIMM 1".
std::string DimmText(std::string label) {
    if (label.size() >= 2 && label[label.size() - 2] == '0')
        label.erase(label.size() - 2, 1);
    return label;
}

// The two ends are copies, but `group` refers to the record's own field, so assigning it marks the
// record as grouped.
struct PassRange {
    uint32_t startK;
    uint32_t endK;
    int& group;
};

PassRange RangeOf(MemDevice& record, int pass) {
    if (pass == 0)
        return {record.start1K, record.end1K, record.group1};
    return {record.start2K, record.end2K, record.group2};
}

// Whether the record joins a group in this pass: installed, not grouped yet,
// and (for second ranges) mapped twice.
bool Ungrouped(MemDevice* record, int pass) {
    if (!record || record->sizeK == 0)
        return false;
    PassRange range = RangeOf(*record, pass);
    // An end of 0 means there is no second range. In the first pass it does not keep a record out,
    // so installed DIMMs without a mapped range still get a device.
    return range.group == 0 && (pass == 0 || range.endK != 0);
}

}  // namespace

void MemoryTestComponent::CreateDevices() {
    // Caption and description are set from the device's texts here, so both must be final before
    // the call. A device the set refuses is deleted, so the pointer must not be used afterwards.
    auto insert = [this](MemoryDevice* device) {
        device->SetCaption(device->captionText);
        device->SetDescription(device->testingText);
        if (!devices.insert(device).second) {
            dbgprintf("memory component: a second device named %s left out\n", device->GetName().c_str());
            delete device;
        }
    };
    auto finish = [](MemoryDevice* device, const std::string& boardText, const std::string& dimmText) {
        device->testingText = MegabytesText(device->testingSizeK, "Mbytes available for testing");
        device->captionText = strprintf("%s - %s (%s to %s of %s)", boardText.c_str(), dimmText.c_str(),
                                        device->startText.c_str(), device->endText.c_str(), device->sizeText.c_str());
    };

    // Without any DIMM record the total-memory device has an empty memory type and takes the
    // component's ECC state.
    const MemDevice* first = memDeviceCount > 0 ? pMemDevices[0] : nullptr;
    TotalMemoryDevice* total = new TotalMemoryDevice(xmldef::memory);
    total->component = this;
    total->startK = 0;
    total->startText = "0";
    total->endK = totalMemoryKbytes;
    total->endText = ValueK(totalMemoryKbytes);
    total->locatorText = "All DIMMs";
    total->labelText = "All DIMMs";
    total->memoryType = first ? first->memoryType : std::string();
    total->sizeKText = strprintf("%u", totalMemoryKbytes);
    total->sizeText = MegabytesText(totalMemoryKbytes, "Mbytes");
    total->SetEccMemoryFlag(first ? first->ecc : eccMemoryInstalled);
    // A scratch record from 0 to the end of the query sends all memory through the same
    // calculation as a DIMM. Its own testing size is 0, so when the driver lists no chunk the
    // total is 0 too.
    MemDevice scratch;
    scratch.end1K = wholeQueryEndK;
    SetTestingSizeK(&scratch);
    total->testingSizeK = scratch.testingSizeK;
    total->testingText = MegabytesText(total->testingSizeK, "Mbytes available for testing");
    total->captionText = Translate("Total memory");
    insert(total);

    unsigned count = std::min<unsigned>(memDeviceCount, memDeviceCapacity);
    // Starts at 1 because 0 marks an ungrouped record, and is not reset between the passes, so
    // groups of second ranges are numbered on from those of first ranges.
    int counter = 1;
    for (int pass = 0; pass < 2; ++pass) {
        for (unsigned i = 0; i < count; ++i) {
            MemDevice* r = pMemDevices[i];
            if (!Ungrouped(r, pass))
                continue;
            PassRange range = RangeOf(*r, pass);
            MemoryDevice* device = new MemoryDevice(strprintf("MEM_DEVICE_%d", counter));
            // Writes group1 or group2 of the record through the reference.
            range.group = counter;
            device->component = this;
            device->boardNumber = r->boardNumber;
            device->groupNumber = range.group;
            device->startK = range.startK;
            device->endK = range.endK;
            device->startText = ValueK(range.startK);
            device->endText = ValueK(range.endK);
            device->locatorText = r->deviceLocator;
            device->labelText = r->label;
            device->memoryType = r->memoryType;
            device->sizeKText = r->sizeKText;
            device->sizeText = r->sizeText;
            device->SetEccMemoryFlag(r->ecc);
            device->AddBoard(r->boardNumber);
            device->AddModule(r->moduleNumber);
            // The record keeps what the driver can test of its first range;
            // a second range's device gets what it can test of that range.
            if (pass == 0) {
                SetTestingSizeK(r);
                device->testingSizeK = r->testingSizeK;
            } else {
                // When the driver lists no chunk, the DIMM's whole installed size is taken.
                device->testingSizeK = TestableK(GetAvailabilityReply(), range.startK, range.endK, r->sizeK);
            }

            std::string boardText = BoardText(r->boardNumber);
            std::string dimmText = DimmText(r->label);
            if (memDeviceCount == 1) {
                finish(device, boardText, dimmText);
                insert(device);
                break;
            }

            int members = 1;
            std::vector<std::string> moduleTexts = {r->moduleText};
            // Earlier records need no second look: each is already grouped in this pass or cannot
            // join one.
            for (unsigned j = i + 1; j < count; ++j) {
                MemDevice* s = pMemDevices[j];
                if (!Ungrouped(s, pass))
                    continue;
                PassRange other = RangeOf(*s, pass);
                // Both ends must be equal; ranges that merely overlap stay in separate groups.
                if (other.startK != range.startK || other.endK != range.endK)
                    continue;
                ++members;
                // The text grows only when the board is new and AddBoard had room for it, so text
                // and list agree. A group on cards 1 and 2 reads "Card 1,2".
                if (std::find(device->boards, device->boards + device->boardCount, s->boardNumber) ==
                        device->boards + device->boardCount &&
                    device->AddBoard(s->boardNumber))
                    boardText = strprintf("%s,%d", boardText.c_str(), s->boardNumber);
                // Modules are compared by text, not number, so DIMMs with the same module text on
                // two cards are named once.
                if (std::find(moduleTexts.begin(), moduleTexts.end(), s->moduleText) == moduleTexts.end() &&
                    device->AddModule(s->moduleNumber)) {
                    moduleTexts.push_back(s->moduleText);
                    dimmText = strprintf("%s,%s", dimmText.c_str(), s->moduleText.c_str());
                }
                other.group = range.group;
                // The range the driver can test is counted once, with the
                // group's first DIMM.
                if (pass == 0 && ListsChunks(GetAvailabilityReply()))
                    s->testingSizeK = 0;
            }
            // Counts DIMMs, not distinct modules, and uses the first one's size: three DIMMs give
            // "3 x " and that size.
            if (members > 1)
                device->sizeText = strprintf("%d x %s", members, r->sizeText.c_str());
            // Has to follow the loop, because the caption is built from the board, DIMM and size
            // texts that the loop and the line above may have changed.
            finish(device, boardText, dimmText);
            insert(device);
            ++counter;
        }
    }
}
