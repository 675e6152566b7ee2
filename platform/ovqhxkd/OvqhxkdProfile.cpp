// Reading the memory-test driver's profile file.
#include "platform/ovqhxkd/OvqhxkdProfile.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/machine/MachineProfile.h"
#include "xml/XmlObject.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace {

// The file's own names.
namespace profilexml {
const char* const file = "ovqhxkd.xml";
const char* const root = "ovqhxkd";
const char* const present = "present";
const char* const startK = "startK";
const char* const sizeK = "sizeK";
const char* const pae = "pae";
const char* const fault = "fault";
const char* const kind = "kind";
const char* const address = "address";
const char* const bit = "bit";
const char* const value = "value";
const char* const percent = "percent";
const char* const board = "board";
const char* const module = "module";
const char* const videoK = "videoK";
const char* const offset = "offset";
}  // namespace profilexml

// A number attribute (decimal, or hexadecimal with 0x) within [low, high];
// an absent attribute takes `fallback`.
bool ReadNumber(const XmlObject& element, const char* name, long long low, long long high, long long fallback,
                long long& number, std::string& error) {
    // The fallback is not held to `low` and `high`, so a caller can pass a value outside the range
    // to learn that the attribute was absent, as `ReadStuck` does with -1.
    const XmlAttribute* attribute = element.FindAttribute(name);
    if (!attribute) {
        number = fallback;
        return true;
    }
    const std::string text = element.GetAttributeValue(name);
    char* end = nullptr;
    // strtoll sets errno to ERANGE on overflow but never clears it, so a value left by an earlier
    // call would make a good number look out of range.
    errno = 0;
    number = std::strtoll(text.c_str(), &end, 0);
    // Empty text needs its own test: strtoll then consumes nothing, `end` points at the terminator
    // and the result is 0, which would pass as a number. On failure `number` may already hold the
    // refused value, so callers use it only after true.
    if (text.empty() || *end != '\0' || errno == ERANGE || number < low || number > high) {
        error = element.GetTag() + " " + name + "=\"" + text + "\": expected a number from " + std::to_string(low) +
                " to " + std::to_string(high);
        return false;
    }
    return true;
}

// The flag's value on entry is its default: an absent attribute leaves it as it was, and only 0 or
// 1 is accepted.
bool ReadFlag(const XmlObject& element, const char* name, bool& flag, std::string& error) {
    long long number = 0;
    if (!ReadNumber(element, name, 0, 1, flag ? 1 : 0, number, error))
        return false;
    flag = number != 0;
    return true;
}

bool ReadNeverProcessed(const XmlObject&, OvqhxkdProfile& profile, std::string&) {
    profile.neverProcessed = true;
    return true;
}

// A stuck bit's place (the attribute `where`, up to `largest`), bit and
// value.
bool ReadStuck(const XmlObject& element, const char* where, long long largest, uint64_t& place, unsigned& bit,
               bool& value, std::string& error) {
    long long at = 0, number = 0, reads = 0;
    if (!ReadNumber(element, where, 0, largest, -1, at, error) ||
        !ReadNumber(element, profilexml::bit, 0, 7, 0, number, error) ||
        !ReadNumber(element, profilexml::value, 0, 1, 0, reads, error))
        return false;
    // Only an absent attribute gets here with -1, since a negative number in the file is already
    // refused by the lower limit 0. The place is thus the one required attribute; bit and value
    // fall back to 0.
    if (at < 0) {
        error = element.GetAttributeValue(profilexml::kind) + " without " + where;
        return false;
    }
    place = static_cast<uint64_t>(at);
    bit = static_cast<unsigned>(number);
    value = reads != 0;
    return true;
}

bool ReadStuckBit(const XmlObject& element, OvqhxkdProfile& profile, std::string& error) {
    StuckBitFault fault{};
    // The highest byte below 2^32 K: 2^32 * 1024 = 2^42. This only bounds the number;
    // `CheckWindow` later holds the address to the profile's own window.
    const long long largestAddress = (1LL << 42) - 1;  // 2^32 K
    if (!ReadStuck(element, profilexml::address, largestAddress, fault.byteAddress, fault.bit, fault.value, error))
        return false;
    profile.stuckBits.push_back(fault);
    return true;
}

bool ReadCorrectedError(const XmlObject& element, OvqhxkdProfile& profile, std::string& error) {
    long long percent = 0, board = 0, module = 0;
    // Without attributes the error is met at 50 percent, on board 0, module 1. The driver compares
    // the percentage with the work done: 0 is met in the first answer of a run that has work, 100
    // only once all the work is done.
    if (!ReadNumber(element, profilexml::percent, 0, 100, 50, percent, error) ||
        !ReadNumber(element, profilexml::board, 0, 255, 0, board, error) ||
        !ReadNumber(element, profilexml::module, 0, 255, 1, module, error))
        return false;
    profile.correctedErrors.push_back(
        {static_cast<unsigned>(percent), static_cast<int>(board), static_cast<int>(module)});
    return true;
}

bool ReadVideoStuckBit(const XmlObject& element, OvqhxkdProfile& profile, std::string& error) {
    VideoStuckBitFault fault{};
    if (!ReadStuck(element, profilexml::offset, 0xFFFFFFFFLL, fault.byteOffset, fault.bit, fault.value, error))
        return false;
    profile.videoStuckBits.push_back(fault);
    return true;
}

bool ReadVideoRefused(const XmlObject&, OvqhxkdProfile& profile, std::string&) {
    profile.videoRefused = true;
    return true;
}

// One row per fault kind. The readers share one signature so that `ReadFault` can call whichever
// row matches, which is why those for kinds without attributes take parameters they leave unnamed.
struct FaultKind {
    const char* name;
    bool (*read)(const XmlObject& element, OvqhxkdProfile& profile, std::string& error);
};

const FaultKind faultKinds[] = {
    {"neverProcessed", ReadNeverProcessed}, {"stuckBit", ReadStuckBit},         {"correctedError", ReadCorrectedError},
    {"videoStuckBit", ReadVideoStuckBit},   {"videoRefused", ReadVideoRefused},
};

bool ReadFault(const XmlObject& element, OvqhxkdProfile& profile, std::string& error) {
    const std::string kind = element.GetAttributeValue(profilexml::kind);
    for (const FaultKind& row : faultKinds)
        if (compare_nocase(kind, row.name) == 0)
            return row.read(element, profile, error);
    error = "unknown fault kind \"" + kind + "\"";
    return false;
}

// Runs after all faults are read, as it compares them with the final window and video size. The
// sum is widened to 64 bits so that it cannot wrap: start 4294965248 K plus 2048 K gives exactly
// 2^32 K, which is still accepted.
bool CheckWindow(const OvqhxkdProfile& profile, std::string& error) {
    const uint64_t chunkK = 2048, endLimitK = uint64_t(1) << 32;
    if (profile.windowSizeK == 0 || profile.windowStartK % chunkK || profile.windowSizeK % chunkK ||
        uint64_t(profile.windowStartK) + profile.windowSizeK > endLimitK) {
        error = "the window must be whole 2048-K chunks, not empty, ending at or below 2^32 K";
        return false;
    }
    // The driver skips a stuck bit whose offset falls outside the arena, so without this check a
    // mistyped address would silently have no effect.
    for (const StuckBitFault& fault : profile.stuckBits)
        if (fault.byteAddress < profile.WindowBeginByte() || fault.byteAddress >= profile.WindowEndByte()) {
            error = "a stuck bit lies outside the window";
            return false;
        }
    // The video test indexes its buffer by this offset without a check of its own, so the limit
    // here keeps that write in bounds. With videoK 1 the buffer has 256 words, and the last offset
    // allowed, 1023, falls in word 255.
    for (const VideoStuckBitFault& fault : profile.videoStuckBits)
        if (fault.byteOffset >= uint64_t(profile.videoSizeK) * 1024) {
            error = "a video stuck bit lies outside the video memory";
            return false;
        }
    return true;
}

}  // namespace

// Fills a local profile and assigns it to the caller's only on success, so a failure at any step
// leaves `profile` untouched and gives the reason in `error`.
bool ParseOvqhxkdProfile(const std::string& text, OvqhxkdProfile& profile, std::string& error) {
    XmlObject document;
    try {
        document.Parse(text.c_str());
    } catch (const std::exception& problem) {
        error = problem.what();
        return false;
    }
    if (document.CompareTag(profilexml::root) != 0) {
        error = "the root element is not " + std::string(profilexml::root);
        return false;
    }
    OvqhxkdProfile read;
    long long startK = 0, sizeK = 0, videoK = 0;
    const long long largestK = 0xFFFFFFFFLL;
    read.present = true;  // a file describes a driver unless it says otherwise
    if (!ReadFlag(document, profilexml::present, read.present, error))
        return false;
    // With no driver the window, video size and faults are neither read nor checked, so such a
    // file needs no `sizeK`.
    if (!read.present) {
        profile = read;
        return true;
    }
    // A missing `sizeK` becomes 0 here and is refused later by `CheckWindow`, so a present driver
    // must state its size, while `startK` may be left out.
    if (!ReadNumber(document, profilexml::startK, 0, largestK, 0, startK, error) ||
        !ReadNumber(document, profilexml::sizeK, 0, largestK, 0, sizeK, error) ||
        !ReadFlag(document, profilexml::pae, read.pae, error) ||
        !ReadNumber(document, profilexml::videoK, 1, 65536, read.videoSizeK, videoK, error))
        return false;
    read.videoSizeK = static_cast<uint32_t>(videoK);
    read.windowStartK = static_cast<uint32_t>(startK);
    read.windowSizeK = static_cast<uint32_t>(sizeK);
    // Children with other tags are passed over, but a fault of an unknown kind or with a bad
    // attribute fails the whole file.
    for (const XmlObject* child = document.BeginObjects(); child != document.EndObjects(); ++child) {
        if (child->CompareTag(profilexml::fault) != 0)
            continue;
        if (!ReadFault(*child, read, error))
            return false;
    }
    if (!CheckWindow(read, error))
        return false;
    profile = read;
    return true;
}

// Empty means a real machine, for which no profile is read. For other sources a file that cannot
// be read gives a default profile without a message, and one that does not parse gives the same
// after logging why.
std::optional<OvqhxkdProfile> MachineOvqhxkdProfile() {
    MachineSource source = CurrentMachine();
    if (source.kind == MachineSource::RealMachine)
        return std::nullopt;
    OvqhxkdProfile profile;
    std::vector<uint8_t> bytes;
    if (!ReadMachineFile(source, profilexml::file, "", bytes))
        return profile;
    std::string error;
    if (!ParseOvqhxkdProfile(std::string(bytes.begin(), bytes.end()), profile, error)) {
        dbgprintf("memory-test driver: %s/%s: %s; no driver\n", source.directory.c_str(), profilexml::file,
                  error.c_str());
        return OvqhxkdProfile();
    }
    return profile;
}
