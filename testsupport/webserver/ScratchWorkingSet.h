// A working set made in its own pool root without starting a server: for
// tests of the parts that only read and change its fields.
#pragma once

#include "webserver/core/MemoryPool.h"
#include "webserver/core/PoolText.h"
#include "webserver/core/WorkingSet.h"

#include <cstring>

// Allocates a WorkingSet in a fresh memory root, stores that root and its group inside the set,
// then draws every per-adapter array from the same pool through Array. Nothing is freed singly:
// the destructor hands back the whole root, so ws and all pointers from Array end with this
// object. Copying is deleted because two owners would free one root twice.
class ScratchWorkingSet {
public:
    explicit ScratchWorkingSet(unsigned adapters = 2) {
        // The allocator takes both by address, and what they hold afterwards is stored in ws
        // before the first Array call, which reads them from there.
        int root = 0;
        int group = MemoryGroupNew;
        ws = static_cast<WorkingSet*>(TzkWexoCallocMemory(&root, &group, 1, sizeof(WorkingSet), "test", __LINE__));
        ws->MemoryRoot = root;
        ws->MemoryGroup = group;
        std::strcpy(ws->Name, "TreskoHTTPServer");
        ws->WBEMPort = 2301;
        ws->AgentRangeLow = 49400;
        ws->AgentRangeHigh = 49500;
        ws->SpareRangeLow = 49501;
        ws->SpareRangeHigh = 49600;
        // -1 marks no socket, since 0 would be a valid descriptor.
        ws->ListenSocket = ws->SSLSocket = ws->UdpMonitorSocket = -1;
        ws->StartupInfo = Array<WEXOStartupInfo>(1);
        ws->StartupInfo->Size = WEXOStartupInfoSize;
        std::strcpy(ws->StartupInfo->WEXOName, "test");
        ws->AdapterCount = adapters;
        ws->DiscoveryInterval = Array<uint32_t>(adapters);
        ws->DiscoveryGroup = Array<uint32_t>(adapters);
        ws->DiscoveryTables = Array<DiscoveryEntry*>(adapters);
        ws->DiscoveryMaster = Array<uint32_t>(adapters);
        // One flat block viewed as rows of 32 bytes: with 2 adapters it has 64 bytes and row 1
        // starts at byte 32.
        ws->DiscoveryBitmap = reinterpret_cast<uint8_t(*)[32]>(Array<uint8_t>(adapters * 32));
        ws->ManagementServers = Array<ManagementServer*>(adapters);
        ws->UdpSockets = Array<int>(adapters);
        for (unsigned n = 0; n < adapters; ++n) {
            ws->DiscoveryTables[n] = Array<DiscoveryEntry>(DiscoveryTableSize);
            for (int slot = 0; slot < DiscoveryTableSize; ++slot)
                ws->DiscoveryTables[n][slot].MissLimit = 5;
            ws->UdpSockets[n] = -1;
        }
    }
    ~ScratchWorkingSet() { TzkWexoFreePools(ws->MemoryRoot, "test", __LINE__); }
    ScratchWorkingSet(const ScratchWorkingSet&) = delete;
    ScratchWorkingSet& operator=(const ScratchWorkingSet&) = delete;

    // A count of 0 still asks for one element.
    template <typename T>
    T* Array(size_t count) {
        return static_cast<T*>(
            TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, count ? count : 1, sizeof(T), "test", __LINE__));
    }

    WorkingSet* ws;
};
