// The simulated management processor's FRU EEPROMs: the images of the own
// chassis and the copies of remote chassis, read from the machine profile,
// the answers to the Storage commands and to the copy reads, and the logs of
// writes and reads that tests look at.
#include "platform/tzkci/MgmtProcCodes.h"
#include "platform/tzkci/TzkSimFru.h"

#include "platform/jvrcommon/machine/MachineProfile.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>

namespace tzkci {
namespace {

using Bytes = std::vector<uint8_t>;

using namespace codes;
const int cmdAreaInfo = 0x10;
const int cmdReadFru = 0x11;
const int cmdWriteFru = 0x12;
// Both copy commands are answered alike by CopyRead; the command number makes a difference just in
// the read log.
const int cmdCopyFirst = 5;
const int cmdCopyOther = 7;
const uint8_t copyKindFru = 1;
// The most bytes one answer carries back through Get Message.
const int maxReadCount = 32;
// Offsets in requests are two bytes wide, so 0xFFFF is the highest one a request can name.
const size_t maxImage = 0x10000;

// One mutex guards all the other members. The public methods take it, and the helpers that receive
// a Store rely on the caller holding it; taking it again inside them would deadlock.
struct Store {
    std::mutex mutex;
    // Set by Load and by both setters, so the profile is read at most once between resets and
    // never on top of images a test has placed.
    bool loaded = false;
    std::map<uint8_t, Bytes> images;
    std::map<std::pair<uint16_t, uint8_t>, Bytes> copies;
    std::vector<FruSimulator::Write> writes;
    std::vector<FruSimulator::Read> reads;
};

Store& TheStore() {
    static Store* store = new Store;  // outlives every thread that may use it
    return *store;
}

// Base 0 accepts decimal, 0x and leading-zero octal: "0x20" gives 32 and "010" gives 8. The whole
// word must be used up, so "12z" fails. An overflowing number becomes ULONG_MAX and fails the
// limits used here. The value is written even when the result is false.
bool Number(const std::string& word, unsigned long limit, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(word.c_str(), &end, 0);
    return !word.empty() && end && !*end && value <= limit;
}

// A binary image named by a profile line: a plain name inside the profile.
bool ReadImage(const std::string& file, Bytes& image) {
    // Any ".." is refused wherever it stands, so a name such as "a..b" is refused too.
    if (file.empty() || file[0] == '/' || file.find("..") != std::string::npos)
        return false;
    return ReadMachineFile(CurrentMachine(), file, "", image) && !image.empty() && image.size() <= maxImage;
}

// A line with an unknown keyword, a bad number or an unusable image is skipped without a message
// and the rest still loads. A later line for the same address replaces the earlier one.
void LoadProfile(Store& store) {
    std::string text;
    if (!ReadProfileText("mgmtproc.txt", text))
        return;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, first, second, third;
        if (!(words >> name) || name[0] == '#')
            continue;
        // A line "fru-copy 0x0102 0x20 copy.bin" stores the image under the pair 0x0102 and 0x20;
        // "fru-eeprom" lines have no chassis field. The numbers are checked before the file is
        // read.
        unsigned long icmb = 0, sa = 0;
        Bytes image;
        if (name == "fru-eeprom" && words >> first >> second && Number(first, 0xFF, sa) && ReadImage(second, image))
            store.images[uint8_t(sa)] = image;
        else if (name == "fru-copy" && words >> first >> second >> third && Number(first, 0xFFFF, icmb) &&
                 Number(second, 0xFF, sa) && ReadImage(third, image))
            store.copies[{uint16_t(icmb), uint8_t(sa)}] = image;
    }
}

// On success the answer is a count byte followed by that many data bytes. With a 256-byte image,
// offset 250 and count 32, six bytes remain, so the answer is 6 and then the bytes 250 to 255.
std::pair<uint8_t, Bytes> ReadBytes(const Bytes& image, int offset, int count) {
    if (count > maxReadCount)
        return {completionTooMany, {}};
    // An offset equal to the size is accepted and yields a count of 0, so a reader that walks to
    // the end gets an empty answer there and not an error.
    if (offset > int(image.size()))
        return {completionOutOfRange, {}};
    int available = std::min(count, int(image.size()) - offset);
    Bytes answer{uint8_t(available)};
    answer.insert(answer.end(), image.begin() + offset, image.begin() + offset + available);
    return {0, answer};
}

// A Storage command to an EEPROM: image is none when no EEPROM answers at
// the address; icmb names a remote chassis reached over the bridge (0: own).
std::pair<uint8_t, Bytes> Storage(Store& store, Bytes* image, uint16_t icmb, int cmd, const uint8_t* data,
                                  size_t length) {
    // This check has to precede the one for the image: Answer passes no image when the request
    // lacks its device byte, and that must count as a bad length, not as an absent device.
    if (length < 1)
        return {completionBadLength, {}};
    if (!image)
        return {completionNotPresent, {}};
    // The size goes out low byte first: an image of 0x0800 bytes is answered as 00 08 00.
    if (cmd == cmdAreaInfo)
        return {0, {uint8_t(image->size() & 0xFF), uint8_t(image->size() >> 8), 0x00}};
    // A read needs the device, two offset bytes and a count. A write needs the first three, so one
    // without data is accepted and answers a count of 0.
    if (length < (cmd == cmdReadFru ? 4u : 3u))
        return {completionBadLength, {}};
    int offset = data[1] | data[2] << 8;
    if (cmd == cmdReadFru) {
        // Reads are logged before their range is checked, so refused ones appear in the log as
        // well; a write is logged after it has succeeded.
        store.reads.push_back({netFnStorage, cmd, icmb, data[0], offset, data[3]});
        return ReadBytes(*image, offset, data[3]);
    }
    int count = int(length) - 3;
    // A write that would pass the end is refused as a whole, so the image keeps its size and
    // nothing is half written.
    if (offset + count > int(image->size()))
        return {completionOutOfRange, {}};
    // This changes the stored image itself, so later reads see it. A bridged write changes the
    // remote chassis's copy, which CopyRead serves too.
    std::copy(data + 3, data + length, image->begin() + offset);
    store.writes.push_back({data[0], offset, Bytes(data + 3, data + length)});
    return {0, {uint8_t(count)}};
}

// The pointer leads into the map, so it may be used just while the lock is held.
Bytes* Find(std::map<uint8_t, Bytes>& images, uint8_t sa) {
    auto found = images.find(sa);
    return found == images.end() ? nullptr : &found->second;
}

Bytes* Find(std::map<std::pair<uint16_t, uint8_t>, Bytes>& copies, uint16_t icmb, uint8_t sa) {
    auto found = copies.find({icmb, sa});
    return found == copies.end() ? nullptr : &found->second;
}

// The seven bytes are kind, chassis address, device, offset and count. Answer has already checked
// the kind.
std::pair<uint8_t, Bytes> CopyRead(Store& store, int cmd, const uint8_t* data, size_t length) {
    if (length < 7)
        return {completionBadLength, {}};
    uint16_t icmb = uint16_t(data[1] << 8 | data[2]);  // high byte first
    // The offset is low byte first, unlike the chassis address above: 34 12 means 0x1234.
    int offset = data[4] | data[5] << 8;
    // Logging before the lookup records attempts on copies that do not exist.
    store.reads.push_back({netFnOem, cmd, icmb, data[3], offset, data[6]});
    Bytes* image = Find(store.copies, icmb, data[3]);
    if (!image)
        return {completionNotPresent, {}};
    auto [completion, answer] = ReadBytes(*image, offset, data[6]);
    // A good answer is thus kind, count, data; a refused read carries no bytes.
    if (completion == 0)
        answer.insert(answer.begin(), copyKindFru);
    return {completion, answer};
}

}  // namespace

// Marking the store as loaded keeps a later Load from adding the profile's images to those the
// caller chose.
void FruSimulator::SetImage(uint8_t sa, const std::vector<uint8_t>& image) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.loaded = true;
    store.images[sa] = image;
}

void FruSimulator::SetCopy(uint16_t icmb, uint8_t sa, const std::vector<uint8_t>& image) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.loaded = true;
    store.copies[{icmb, sa}] = image;
}

// Returns a copy made under the lock, so the caller's bytes do not change with later writes. An
// unknown address gives an empty vector.
std::vector<uint8_t> FruSimulator::Image(uint8_t sa) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto found = store.images.find(sa);
    return found == store.images.end() ? Bytes{} : found->second;
}

std::vector<uint8_t> FruSimulator::Copy(uint16_t icmb, uint8_t sa) {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    auto found = store.copies.find({icmb, sa});
    return found == store.copies.end() ? Bytes{} : found->second;
}

std::vector<FruSimulator::Write> FruSimulator::Writes() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.writes;
}

std::vector<FruSimulator::Read> FruSimulator::Reads() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.reads;
}

void FruSimulator::ClearLogs() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.writes.clear();
    store.reads.clear();
}

// Clearing the loaded mark makes the next Load read the profile again, whichever machine is
// current then.
void FruSimulator::Reset() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.loaded = false;
    store.images.clear();
    store.copies.clear();
    store.writes.clear();
    store.reads.clear();
}

// The lock is held while the files are read, so a second caller waits and then finds the store
// filled. The mark is set even if the profile has no mgmtproc.txt, so that is not tried again.
// Answer does not load by itself.
void FruSimulator::Load() {
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (store.loaded)
        return;
    store.loaded = true;
    LoadProfile(store);
}

// Returns false for a request that is not about FRU data and then leaves completion and answer
// untouched. True means it was handled, including when the completion code is an error.
bool FruSimulator::Answer(int netFn, int cmd, const uint8_t* data, size_t length, uint8_t& completion,
                          std::vector<uint8_t>& answer) {
    bool storageCommand = cmd == cmdAreaInfo || cmd == cmdReadFru || cmd == cmdWriteFru;
    bool storage = netFn == netFnStorage && storageCommand;
    // Over the bridge to the controller of a remote chassis (ICMB address
    // high byte first, 0x20, the device, its netFn, the command): that
    // chassis's EEPROM, which the copy holds.
    bool bridged = netFn == netFnBridge && storageCommand && length >= 6 && data[2] == cmdBridgeRequest &&
                   (data[4] >> 2) == netFnStorage;
    // The length is tested before the first byte is read. A copy request of another kind is not
    // claimed.
    bool copy = netFn == netFnOem && (cmd == cmdCopyFirst || cmd == cmdCopyOther) && length > 0 &&
                data[0] == copyKindFru;
    if (!storage && !bridged && !copy)
        return false;
    Store& store = TheStore();
    std::lock_guard<std::mutex> lock(store.mutex);
    if (storage) {
        Bytes* image = length > 0 ? Find(store.images, data[0]) : nullptr;
        std::tie(completion, answer) = Storage(store, image, 0, cmd, data, length);
    } else if (bridged) {
        // For 01 02 20, a device byte, 28 and a command, the chassis is 0x0102, and 0x28 shifted
        // right by two is the Storage function 0x0A.
        uint16_t icmb = uint16_t(data[0] << 8 | data[1]);
        // Past the six bridge bytes the request has the same layout as one to the own chassis,
        // device byte first, so Storage serves both.
        const uint8_t* request = data + 6;
        size_t requestLength = length - 6;
        Bytes* image = requestLength > 0 ? Find(store.copies, icmb, request[0]) : nullptr;
        std::tie(completion, answer) = Storage(store, image, icmb, cmd, request, requestLength);
    } else {
        std::tie(completion, answer) = CopyRead(store, cmd, data, length);
    }
    return true;
}

}  // namespace tzkci
