// Fuzz target of the event text's entry points: the input chooses the entry
// point, the caller's buffer size and the record; the record and the output
// buffer are exactly as long as they claim, so any read past the record or
// write past the buffer stops the run. A line must end within the buffer.
#include "tc/rack/TZKCHIF/ipmb/evtext.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void CheckLine(int result, const char* line, unsigned long ulSize) {
    if (result != 0 && result != 1)
        abort();
    if (ulSize == 0)
        return;
    const char* end = static_cast<const char*>(memchr(line, '\0', ulSize));
    if (!end)
        abort();
    // An unknown event says so, as far as the buffer holds it.
    static const char unknown[] = "Unknown Event (Class ";
    size_t shown = size_t(end - line) < sizeof unknown - 1 ? size_t(end - line) : sizeof unknown - 1;
    if (result == 0 && memcmp(line, unknown, shown) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    unsigned form = data[0] % 4;
    unsigned long ulSize = data[1] | (unsigned(data[2]) << 8);
    ulSize %= 512;
    data += 3;
    size -= 3;
    std::vector<char> line(ulSize ? ulSize : 1);
    char* out = ulSize ? line.data() : nullptr;
    int result = 0;
    if (form == 0) {
        // A log entry whose length says how much of it there is.
        std::vector<uint8_t> entry(data, data + size);
        if (entry.size() < sizeof(EVT_HEADER))
            entry.resize(sizeof(EVT_HEADER));
        uint16_t length;
        memcpy(&length, entry.data(), sizeof length);
        if (length > entry.size())
            length = uint16_t(entry.size());
        memcpy(entry.data(), &length, sizeof length);
        entry.resize(length < sizeof(EVT_HEADER) ? sizeof(EVT_HEADER) : length);
        result = TranslateEventLogMessage(entry.data(), out, ulSize);
    } else if (form == 1) {
        std::vector<uint8_t> alert(EVT_IPMI_ALERT_SIZE, 0);
        memcpy(alert.data(), data, size < alert.size() ? size : alert.size());
        result = TranslateIPMIEventMessage(alert.data(), out, ulSize);
    } else {
        if (size < 4)
            return 0;
        const uint16_t eventClass = uint16_t(data[0] | data[1] << 8), eventCode = uint16_t(data[2] | data[3] << 8);
        if (form == 2) {
            std::vector<uint8_t> record(EVT_DIRECT_DATA_SIZE, 0);
            memcpy(record.data(), data + 4, size - 4 < record.size() ? size - 4 : record.size());
            result = TranslateEventToMessage(eventClass, eventCode, record.data(), out, ulSize);
        } else {
            // Event data of exactly the given length.
            std::vector<uint8_t> record(data + 4, data + size);
            result = TranslateEventToMessageEx(eventClass, eventCode, record.empty() ? nullptr : record.data(),
                                               record.size(), out, ulSize);
        }
    }
    CheckLine(result, out, ulSize);
    return 0;
}
