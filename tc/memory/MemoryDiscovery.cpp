// Memory discovery from SMBIOS: the populated processor sockets, the memory
// arrays and their DIMMs with the ranges they are mapped to, and the labels,
// board and module numbers made from the DIMMs' locator texts.
#include "tc/memory/MemoryTestComponent.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrStrings.h"
#include "tc/memory/ParmValues.h"
#include "xml/Translator.h"
#include "xml/smbdef.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// SMBIOS raw values: the system-memory use of an array and the
// system-board location.
const char* const systemMemoryUse = "3";
const char* const systemBoardLocation = "3";

// Locator words that name a memory board or cartridge.
const char* const boardWords[] = {"Cart", "Bank", "Board", "CART", "BANK", "BOARD"};

// The search is case-sensitive and matches inside words: "Cartridge 2" is found through "Cart",
// while "bank 1" is not, as its spelling is not in the list.
bool HasBoardWord(const std::string& text) {
    for (const char* word : boardWords)
        if (text.find(word) != std::string::npos)
            return true;
    return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool EqualNoCase(const std::string& a, const std::string& b) { return compare_nocase(a, b) == 0; }

// The structures of one SMBIOS type, in document order.
std::vector<const XmlObject*> StructuresOfType(const XmlObject& smbios, unsigned type) {
    // The type attribute is compared as text with the decimal form of the number, so 17 matches
    // "17" but not "0x11". The pointers collected refer to objects inside the document and are
    // valid only as long as those objects stay in place.
    std::vector<const XmlObject*> found;
    std::string typeText = strprintf("%u", type);
    for (const XmlObject* structure = smbios.BeginObjects(); structure != smbios.EndObjects(); ++structure)
        if (structure->CompareTag(xmldef::structure) == 0 && structure->GetAttributeValue(xmldef::type, "") == typeText)
            found.push_back(structure);
    return found;
}

// The first property of that name (in any case), or null.
const XmlObject* FindProperty(const XmlObject& structure, const char* name) {
    for (const XmlObject* property = structure.BeginObjects(); property != structure.EndObjects(); ++property)
        if (property->CompareTag(xmldef::property) == 0 &&
            EqualNoCase(property->GetAttributeValue(xmldef::name, ""), name))
            return property;
    return nullptr;
}

// A null property reads as an empty text, so the result of FindProperty can be passed in without a
// check.
std::string Raw(const XmlObject* property) { return property ? property->GetAttributeValue(smbdef::raw, "") : ""; }

uint32_t ParseRaw(const XmlObject* property) {
    uint32_t value = 0;
    ParseParmValue(Raw(property).c_str(), parm32Bit, &value);
    return value;
}

// One mapped range of a DIMM (type 20), read once per identification.
struct MappedRange {
    std::string deviceHandle;
    uint32_t startK;
    uint32_t endK;  // exclusive
};

// The ends are made exclusive here for the records built later. An end of 0xFFFFF has its low four
// bits set and becomes 0x100000; an end of 0x100000 has them clear and is kept as it is.
std::vector<MappedRange> MappedRanges(const XmlObject& smbios) {
    std::vector<MappedRange> ranges;
    for (const XmlObject* map : StructuresOfType(smbios, 20)) {
        MappedRange range{Raw(FindProperty(*map, smbdef::MemDeviceHandle)),
                          ParseRaw(FindProperty(*map, smbdef::StartAddr)),
                          ParseRaw(FindProperty(*map, smbdef::EndAddr))};
        // SMBIOS gives the last K of the range.
        if ((range.endK & 0xF) == 0xF)
            ++range.endK;
        ranges.push_back(range);
    }
    return ranges;
}

// A text worked on in a fixed buffer; what does not fit is cut, with a
// debug line.
struct LabelBuffer {
    char text[MemoryTestComponent::labelBufferSize] = {};

    explicit LabelBuffer(const std::string& source) {
        if (source.size() >= sizeof text)
            dbgprintf("memory component: \"%s\" cut to %zu characters\n", source.c_str(), sizeof text - 1);
        // One byte is kept back for the terminator, so the copy and the zero after it both stay
        // inside the buffer.
        size_t length = std::min(source.size(), sizeof text - 1);
        std::memcpy(text, source.data(), length);
        text[length] = '\0';
    }
    // The conversion reads up to the first zero byte, so it returns what in-place edits of the
    // buffer have left.
    std::string Text() const { return text; }
};

// The text as FormatBankDimmString tidies it in a label buffer.
std::string Formatted(const std::string& text) {
    LabelBuffer buffer(text);
    MemoryTestComponent::FormatBankDimmString(buffer.text, sizeof buffer.text);
    return buffer.Text();
}

// The value of the text's last character when that is a digit, else -1.
int LastDigit(const std::string& text) { return !text.empty() && IsDigit(text.back()) ? text.back() - '0' : -1; }

}  // namespace

// Each kept entry is the socket's position among all type 4 structures, empty sockets included.
// With sockets 0 and 2 populated and 1 empty, processorIndex holds 0 and 2 and processorCount is
// 2. A socket without the populated property counts as empty.
void MemoryTestComponent::GetProcessorInfoFromSMBIOS() {
    processorCount = 0;
    std::vector<const XmlObject*> processors = StructuresOfType(Smbios(), 4);
    for (size_t i = 0; i < processors.size(); ++i) {
        const XmlObject* populated = FindProperty(*processors[i], smbdef::socketPopulated);
        if (!populated || !EqualNoCase(populated->GetAttributeValue(xmldef::value, ""), "true"))
            continue;
        if (processorCount >= processorCapacity) {
            dbgprintf("memory component: populated socket %zu left out (%u kept)\n", i, processorCapacity);
            continue;
        }
        processorIndex[processorCount++] = static_cast<unsigned short>(i);
    }
}

// Rebuilds the DIMM records from the document: each type 16 array used as system memory is joined
// to its type 17 DIMMs by the array handle, and each DIMM to its type 20 ranges by its own handle.
// The old records and totals are cleared first, so a repeated call does not add to them.
void MemoryTestComponent::GetMemoryInfoFromSMBIOS() {
    totalMemoryKbytes = 0;
    dualChannelEnabled = false;
    dualChannelReported = false;
    DeleteMemDevices();
    memDeviceCount = 0;
    int boardCounter = 0;
    const XmlObject& document = Smbios();

    std::vector<const XmlObject*> memoryModes = StructuresOfType(document, 208);
    if (!memoryModes.empty()) {
        // Reported and enabled are kept apart: a property with the value "0" is reported but not
        // enabled, and a missing one is neither.
        const XmlObject* dual = FindProperty(*memoryModes.front(), smbdef::ddrDualChannelMemory);
        dualChannelReported = dual != nullptr;
        dualChannelEnabled = dual && EqualNoCase(dual->GetAttributeValue(xmldef::value, ""), "1");
    }

    std::vector<MappedRange> ranges = MappedRanges(document);
    std::vector<const XmlObject*> dimms = StructuresOfType(document, 17);
    for (const XmlObject* array : StructuresOfType(document, 16)) {
        if (!EqualNoCase(Raw(FindProperty(*array, smbdef::use)), systemMemoryUse))
            continue;
        std::string arrayHandle = array->GetAttributeValue(smbdef::handle, "");
        // Board 0 stands for the system board and also for an array without a location. Other
        // arrays are numbered in document order, so a system-board array followed by two others
        // gives boards 0, 1 and 2. ParseDimmInfo may replace the number with one from the locator
        // texts.
        int board = 0;
        if (const XmlObject* location = FindProperty(*array, smbdef::location))
            if (!EqualNoCase(Raw(location), systemBoardLocation))
                board = ++boardCounter;

        for (const XmlObject* dimm : dimms) {
            if (!EqualNoCase(dimm->GetAttributeValue(smbdef::arrayHandle, ""), arrayHandle))
                continue;
            // This check comes before the size is read, so a DIMM left out here is missing from
            // totalMemoryKbytes too.
            if (memDeviceCount >= memDeviceCapacity) {
                dbgprintf("memory component: DIMM %s left out (%u kept)\n",
                          dimm->GetAttributeValue(smbdef::handle, "").c_str(), memDeviceCapacity);
                continue;
            }
            MemDevice* record = new MemDevice();
            pMemDevices[memDeviceCount] = record;
            record->boardNumber = board;
            std::string handle = dimm->GetAttributeValue(smbdef::handle, "");
            for (const MappedRange& range : ranges) {
                if (!EqualNoCase(range.deviceHandle, handle))
                    continue;
                // An end of 0 marks the first range as still free. The first match fills it, and a
                // further one goes to the second range.
                if (record->end1K == 0) {
                    record->start1K = range.startK;
                    record->end1K = range.endK;
                } else {
                    record->start2K = range.startK;
                    record->end2K = range.endK;
                }
            }

            // The widths are collected here and compared after the loop, since the two properties
            // can come in either order.
            std::string totalWidth, dataWidth;
            for (const XmlObject* property = dimm->BeginObjects(); property != dimm->EndObjects(); ++property) {
                std::string name = property->GetAttributeValue(xmldef::name, "");
                std::string value = property->GetAttributeValue(xmldef::value, "");
                std::string raw = property->GetAttributeValue(smbdef::raw, "");
                if (EqualNoCase(name, smbdef::totalWidth)) {
                    totalWidth = value;
                } else if (EqualNoCase(name, smbdef::dataWidth)) {
                    dataWidth = value;
                } else if (EqualNoCase(name, smbdef::deviceLocator)) {
                    if (!value.empty())
                        record->deviceLocator = value;
                } else if (EqualNoCase(name, smbdef::bankLocator)) {
                    if (!value.empty())
                        record->bankLocator = value;
                } else if (EqualNoCase(name, smbdef::memoryType)) {
                    if (!value.empty())
                        record->memoryType = value;
                } else if (EqualNoCase(name, smbdef::size)) {
                    // A raw size of 0x0400 has bit 15 clear and means 1024 megabytes, or 1048576
                    // K; 0x8200 has it set and means 512 K.
                    uint32_t size = 0;
                    ParseParmValue(raw.c_str(), parm32Bit, &size);
                    // Bit 15 set: kilobytes, else megabytes.
                    uint32_t kilobytes = (size & 0x8000) ? (size & 0x7FFF) : (size << 10);
                    record->sizeK = kilobytes;
                    record->testingSizeK = kilobytes;
                    record->sizeKText = strprintf("%u", kilobytes);
                    // The test is made by subtraction because the sum itself would wrap around in
                    // 32 bits. Once the total has reached UINT32_MAX it stays there.
                    if (totalMemoryKbytes > UINT32_MAX - kilobytes) {
                        dbgprintf("memory component: total memory beyond %u K\n", UINT32_MAX);
                        totalMemoryKbytes = UINT32_MAX;
                    } else {
                        totalMemoryKbytes += kilobytes;
                    }
                    if (!value.empty())
                        record->sizeText = value;
                } else if (EqualNoCase(name, smbdef::speed)) {
                    if (!value.empty() && !raw.empty())
                        record->speedText = ParseRaw(property) != 0 ? value : Translate("Speed not defined");
                }
            }
            if (!EqualNoCase(totalWidth, dataWidth))
                eccMemoryInstalled = true;
            record->ecc = eccMemoryInstalled;
            ++memDeviceCount;
        }
        // Runs after each array and goes over the records of earlier arrays again. Labels and
        // board numbers are derived anew from the locator texts, which the pass leaves unchanged.
        ParseDimmInfo(nullptr);
    }
    totalMemory = strprintf("%u %s", totalMemoryKbytes >> 10, Translate("Mbytes").c_str());
}

// Works on every record gathered so far and takes nothing from its argument. The label comes from
// the device locator, then from the bank locator, then from the record's position.
void MemoryTestComponent::ParseDimmInfo(MemDevice*) {
    for (unsigned i = 0; i < memDeviceCount && i < memDeviceCapacity; ++i) {
        MemDevice* record = pMemDevices[i];
        if (!record)
            continue;
        // Whatever stands before "DIMM" is dropped: "CPU1 DIMM 03" is cut to "DIMM 03" and tidied
        // to "DIMM 3".
        std::string::size_type dimm = record->deviceLocator.find("DIMM");
        if (dimm != std::string::npos) {
            record->label = Formatted(record->deviceLocator.substr(dimm));
        } else {
            LabelBuffer label(record->deviceLocator);
            char made[labelBufferSize];
            GetDeviceLocator(label.text, made, sizeof made);
            record->label = made;
        }

        // A board number: the last digit of the locator cut after its first
        // number from the fifth character on, then of the tidied bank.
        if (HasBoardWord(record->deviceLocator)) {
            std::string board = LabelBuffer(record->deviceLocator).Text();
            // For "Board 2 Slot 7" the digit is found at index 6 and the text is cut to "Board 2",
            // which gives board 2. When the number runs to the end of the text, the search for a
            // non-digit returns npos; std::min turns that into the text's size, since erase throws
            // on a position beyond it.
            std::string::size_type digit = board.find_first_of("0123456789", 4);
            if (digit != std::string::npos)
                board.erase(std::min(board.size(), board.find_first_not_of("0123456789", digit)));
            if (LastDigit(board) >= 0)
                record->boardNumber = LastDigit(board);
        }
        // The bank locator is looked at last, so its number wins over the one from the device
        // locator. "BANK 02" is tidied to "BANK 2" and gives 2.
        if (HasBoardWord(record->bankLocator) && LastDigit(Formatted(record->bankLocator)) >= 0)
            record->boardNumber = LastDigit(Formatted(record->bankLocator));

        if (record->label.empty()) {
            std::string::size_type bankDimm = record->bankLocator.find("DIMM");
            record->label = bankDimm != std::string::npos ? Formatted(record->bankLocator.substr(bankDimm))
                                                          : strprintf("%s %u", Translate("DIMM").c_str(), i + 1);
        }
        // The label has to be final before this call, because the module number is read from its
        // last word.
        SetModuleNumber(record);
    }
}

// Tidies the text in place: cuts it at '~' and then at ':', puts a blank after the fourth
// character, and drops a '0' or '#' before the last character. A null or empty buffer is left
// alone, and the last byte is set to zero first so that strlen ends inside the buffer.
void MemoryTestComponent::FormatBankDimmString(char* text, size_t size) {
    if (!text || size == 0)
        return;
    text[size - 1] = '\0';
    size_t n = std::strlen(text);

    if (char* tilde = std::strchr(text, '~')) {
        size_t position = static_cast<size_t>(tilde - text);
        *tilde = '\0';
        // Blanks before the tilde go as well, so that n counts up to the last visible character;
        // "DIMM 1 ~ A" becomes "DIMM 1" with n at 6.
        size_t end = position;
        while (end > 0 && text[end - 1] == ' ')
            text[--end] = '\0';
        n = end > 0 ? end : position;
    }
    if (char* colon = static_cast<char*>(std::memchr(text, ':', std::strlen(text)))) {
        *colon = '\0';
        n = static_cast<size_t>(colon - text);
    }
    size_t length = std::strlen(text);
    // The blank after the fourth character; n keeps the length before it.
    if (length >= 4 && text[4] != ' ' && size >= 6) {
        if (length + 1 >= size) {
            dbgprintf("memory component: \"%s\" loses its last character to the blank\n", text);
            // The blank needs one byte more than a full buffer has, so the text is shortened to
            // leave room for the blank and the terminator. The size of at least 6 tested above
            // keeps length - 4 from going below zero.
            length = size - 2;
        }
        std::memmove(text + 5, text + 4, length - 4);
        text[4] = ' ';
        text[length + 1] = '\0';
    }
    length = std::strlen(text);
    // For "DIMM 03" n is 7: the '0' at index 5 is overwritten by the '3' and the text ends there,
    // giving "DIMM 3". The comparison with length matters when n is larger than the text left, as
    // with blanks alone before a tilde.
    if (n >= 2 && n - 1 < length && (text[n - 2] == '0' || text[n - 2] == '#')) {
        text[n - 2] = text[n - 1];
        text[n - 1] = '\0';
    }
}

// Takes the label's last word as moduleText and works out a number from it: "DIMM 12" gives 12,
// "DIMM 3A" gives the text "3A" and the number 3, "DIMM B" gives 2. A blank label counts as module
// 1.
void MemoryTestComponent::SetModuleNumber(MemDevice* record) {
    std::string label = record->label;
    std::string::size_type last = label.find_last_not_of(' ');
    if (last == std::string::npos) {
        record->moduleText = "1";
        record->moduleNumber = 1;
        return;
    }
    label.erase(last + 1);
    std::string::size_type blank = label.rfind(' ');
    std::string word = blank == std::string::npos ? label : label.substr(blank + 1);
    record->moduleText = word;

    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(word.back())));
    if (!IsDigit(c))
        word.pop_back();
    if (word.empty()) {
        // The word was a single non-digit: a letter counts from A as 1, and other characters give
        // 9.
        record->moduleNumber = c >= 'A' && c <= 'Z' ? c - 'A' + 1 : 9;
        return;
    }
    record->moduleNumber = word.back() - '0';
    if (word.size() == 2 && IsDigit(word[0]))
        record->moduleNumber += 10 * (word[0] - '0');
}
