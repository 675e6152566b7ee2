// The small operations on the configuration file: handing out user
// numbers, stamping, and deleting an instance's record.
#include "webserver/core/ConfigurationFile.h"

#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>
#include <ctime>

namespace {

const char* const tag = "wexocfg";
constexpr uint32_t LastUserNumber = 0xFFFF;  // tokens and cache directories carry it as "%04X"
constexpr int StampSlots = sizeof(WorkingSet::Stamps) / sizeof(WorkingSet::Stamps[0]);

bool FileOpen(const WorkingSet* ws) { return ws->Configuration && ws->Configuration->Descriptor >= 0; }

// LastUser holds the number to hand out next. A stored 0 or a value above 0xFFFF starts again at
// 1, and 0xFFFF is followed by 1, so 0 is not handed out: with LastUser at 0xFFFF the call returns
// 65535 and stores 1.
uint32_t NextUserNumber(WorkingSet* ws) {
    uint32_t number = ws->LastUser;
    if (number == 0 || number > LastUserNumber)
        number = 1;
    ws->LastUser = number == LastUserNumber ? 1 : number + 1;
    return number;
}

}  // namespace

uint32_t AllocateUserNumber(WorkingSet* ws) {
    if (!ws)
        return 0;
    // An open descriptor means that a read has been done whose write is still to come. That write
    // stores the raised LastUser, while a second read here would close the descriptor under it.
    if (FileOpen(ws))
        return NextUserNumber(ws);
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoReadConfiguration(ws);
    uint32_t number = NextUserNumber(ws);
    TzkWexoWriteConfiguration(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return number;
}

int StampConfiguration(WorkingSet* ws, int slot) {
    if (!ws || FileOpen(ws))
        return 0;
    if (slot >= 0 && slot < StampSlots)
        ws->Stamps[slot] = static_cast<uint32_t>(time(nullptr));
    // The read enters the configuration section and the write leaves it through its closer, so the
    // two calls stay a pair even when the file could not be opened.
    TzkWexoReadConfiguration(ws);
    TzkWexoWriteConfiguration(ws);
    return 0;
}

int DeleteConfigurationRecord(WorkingSet* ws, const char* name) {
    if (!ws)
        return 0;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    TzkWexoReadConfiguration(ws);
    ConfigurationBuffer* buffer = ws->Configuration ? ws->Configuration->Buffer : nullptr;
    if (buffer && name && SameTextIgnoringCase(buffer->Header.SystemName, ws->SystemName)) {
        for (ConfigurationRecordNode* node = buffer->Records; node; node = node->Next) {
            if (SameTextIgnoringCase(node->Record.WEXOName, name)) {
                // The write below knows this name: it removes that instance's extension file and
                // leaves the record out of the new image.
                CopyCut(node->Record.WEXOName, DeletedRecordName, sizeof node->Record.WEXOName);
                break;
            }
        }
    }
    // Set whether or not a record matched; the write then adds no record for this instance.
    ws->Flags |= WsOwnRecordDropped;
    TzkWexoWriteConfiguration(ws);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    return 0;
}
