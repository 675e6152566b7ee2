// The memory component in persistence streams and copies: what is written
// reads back the same, the devices keep their component, and a stream whose
// counts exceed the tables is refused. And the testing sizes that the
// driver's chunk lists give.
#include "tc/memory/tests/MemoryComponentRun.h"

#include "tc/memory/MemoryAvailability.h"
#include "tc/memory/MemoryDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

using namespace memorytest;

namespace {

// Round-trips persistent objects through real files: Save streams an object to a scratch file and
// returns the file's bytes, and Load builds a new object from such a file. Equality is judged
// mainly on those bytes, by saving the restored or copied object again and comparing the two
// streams. For the refusal cases, Patched swaps a count inside a good stream, WriteBytes stores
// the result and Load must throw. The last test uses no streams: it fills driver replies by hand
// and checks the size computed from their chunk lists.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Save(const Persistent& object, const std::string& path) {
    {
        // The inner block ends the stream's life before ReadBytes opens the same file, so the
        // bytes compared are those of a finished stream.
        optstream out(path.c_str());
        out << &object;
    }
    return ReadBytes(path);
}

// Returns a newly built object owned by the caller. The raw pointer starts as null, so the delete
// is harmless when reading fails before an object exists; rethrowing lets the callers'
// EXPECT_THROW see the original exception.
template <class T>
std::unique_ptr<T> Load(const std::string& path) {
    iptstream in(path.c_str());
    T* object = nullptr;
    try {
        in >> object;
    } catch (...) {
        delete object;  // partly read
        throw;
    }
    return std::unique_ptr<T>(object);
}

// Lowest byte first, the order in which the streams hold their counts: 17 becomes 11 00 00 00.
std::string Little32(uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// The stream with the first `pattern` replaced; the pattern must be there
// once.
std::string Patched(const std::string& stream, const std::string& pattern, const std::string& replacement) {
    std::string::size_type at = stream.find(pattern);
    EXPECT_NE(at, std::string::npos);
    // Searching from at + 1 also catches an overlapping second match. If the first search found
    // nothing, at + 1 wraps to 0 and the search just fails again; the stream is then returned
    // unpatched, with the failure already recorded.
    EXPECT_EQ(stream.find(pattern, at + 1), std::string::npos);
    std::string patched = stream;
    if (at != std::string::npos)
        patched.replace(at, pattern.size(), replacement);
    return patched;
}

TEST(MemoryStreams, ComponentStreamsOutAndBackEqual) {
    ComponentRun run(Profile("cartridge"));
    run.Identify();
    // Records exist only during identification; read them again to have
    // some to stream.
    run.component.GetMemoryInfoFromSMBIOS();
    ScratchDir dir;
    std::string first = Save(run.component, dir.File("first"));

    std::unique_ptr<MemoryTestComponent> restored = Load<MemoryTestComponent>(dir.File("first"));
    ASSERT_NE(restored, nullptr);
    // Saving the restored object again compares everything that is streamed; the checks below look
    // at what the accessors make of it.
    EXPECT_EQ(Save(*restored, dir.File("second")), first);
    EXPECT_EQ(restored->GetMemDeviceCount(), 32u);
    ASSERT_NE(restored->GetMemDevice(31), nullptr);
    EXPECT_EQ(restored->GetMemDevice(31)->label, run.component.GetMemDevice(31)->label);
    EXPECT_EQ(restored->GetTotalMemory(), "12288 Mbytes");
    EXPECT_EQ(restored->GetProcessorCount(), 2u);
    EXPECT_TRUE(restored->IsDualChannelReported());
    EXPECT_TRUE(restored->IsEccMemoryInstalled());

    int devices = 0;
    for (auto it = restored->BeginDevices(); it != restored->EndDevices(); ++it, ++devices) {
        auto* device = dynamic_cast<MemoryDevice*>(*it);
        ASSERT_NE(device, nullptr);
        // The back pointer must name the restored component, not the one that was saved.
        EXPECT_EQ(device->component, restored.get()) << device->GetName();
    }
    EXPECT_EQ(devices, 4);
    auto* group = dynamic_cast<MemoryDevice*>(restored->FindDevice("MEM_DEVICE_0"));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->boardCount, 2);
    EXPECT_EQ(group->boards[1], 2);
    EXPECT_EQ(group->moduleCount, 4);
    EXPECT_EQ(group->captionText, "Card 1,2 - DIMM 1,2,3,4 (0 to 4G of 8 x 1024 MB)");
}

TEST(MemoryStreams, CopiesKeepTheirRecordsAndOwnTheirDevices) {
    ComponentRun run(Machine("two-ranges"));
    run.Identify();
    run.component.GetMemoryInfoFromSMBIOS();
    std::unique_ptr<Persistent> copy(run.component.CreateCopy());
    auto* component = dynamic_cast<MemoryTestComponent*>(copy.get());
    ASSERT_NE(component, nullptr);
    ASSERT_NE(component->GetMemDevice(0), nullptr);
    // A different address with the same content shows that the copy has records of its own and
    // does not share the original's.
    EXPECT_NE(component->GetMemDevice(0), run.component.GetMemDevice(0));
    EXPECT_EQ(component->GetMemDevice(0)->end2K, 4608u * 1024);
    auto* total = dynamic_cast<MemoryDevice*>(component->FindDevice("memory0"));
    ASSERT_NE(total, nullptr);
    EXPECT_TRUE(total->IsTotalMemory());
    EXPECT_EQ(total->component, component);

    ScratchDir dir;
    EXPECT_EQ(Save(*component, dir.File("copy")), Save(run.component, dir.File("original")));
}

TEST(MemoryStreams, CountsAboveTheTablesAreRefused) {
    ScratchDir dir;
    MemoryDevice device;
    device.boardCount = 1;
    // The unusual values mark where the tables begin: a table's size stands directly before its
    // first entry, so 16 followed by 7E7E7E7E can be found only at the board table, and 64
    // followed by 6D6D6D6D only at the module table.
    device.boards[0] = 0x7E7E7E7E;
    device.moduleCount = 1;
    device.modules[0] = 0x6D6D6D6D;
    std::string stream = Save(device, dir.File("device"));
    // The unpatched stream must load, so that a throw further down can be put down to the patched
    // count.
    ASSERT_NE(Load<MemoryDevice>(dir.File("device")), nullptr);

    struct Case {
        const char* what;
        std::string pattern;
        std::string replacement;
    } deviceCases[] = {
        {"17 boards", Little32(16) + Little32(0x7E7E7E7E), Little32(17) + Little32(0x7E7E7E7E)},
        {"65 modules", Little32(64) + Little32(0x6D6D6D6D), Little32(65) + Little32(0x6D6D6D6D)},
        {"board count 17", Little32(1) + Little32(1) + std::string(1, '\0') + Little32(16),
         Little32(17) + Little32(1) + std::string(1, '\0') + Little32(16)},
    };
    for (const Case& c : deviceCases) {
        WriteBytes(dir.File("patched"), Patched(stream, c.pattern, c.replacement));
        EXPECT_THROW(Load<MemoryDevice>(dir.File("patched")), std::runtime_error) << c.what;
    }

    ComponentRun run(Machine("one-dimm"));
    run.Identify();
    stream = Save(run.component, dir.File("component"));
    // The stream ends in the record table: its count and 128 empty slots.
    std::string records = Little32(128) + std::string(128, '\0');
    ASSERT_EQ(stream.compare(stream.size() - records.size(), records.size(), records), 0);
    // Before it: the processor count (none on this machine) and the table
    // of eight positions.
    std::string processors = std::string(2, '\0') + Little32(8) + std::string(16, '\0');
    // The larger tables also get the bytes for their extra entry (129 bytes for 129 empty slots,
    // 18 for nine two-byte positions), so the refusal comes from the count and not from a stream
    // that ends early. The explicit length 2 keeps the zero byte that would otherwise end the
    // literal.
    Case componentCases[] = {
        {"129 records", records, Little32(129) + std::string(129, '\0')},
        {"9 processor positions", processors, std::string(2, '\0') + Little32(9) + std::string(18, '\0')},
        {"processor count 9", processors, std::string("\x09\x00", 2) + Little32(8) + std::string(16, '\0')},
    };
    for (const Case& c : componentCases) {
        WriteBytes(dir.File("patched"), Patched(stream, c.pattern, c.replacement));
        EXPECT_THROW(Load<MemoryTestComponent>(dir.File("patched")), std::runtime_error) << c.what;
    }
}

TEST(MemoryAvailability, TestableKFromTheChunkLists) {
    auto reply = std::make_unique<qhxMemData>();
    const uint32_t chunk = QHX_MEM_CHUNK_K;
    struct Case {
        const char* what;
        // The counts are set apart from the lists, so a case can claim 1,024 low chunks while
        // supplying one entry.
        uint32_t lowCount, highCount;
        std::vector<uint32_t> low, high;
        uint32_t startK, endK;
        // The part of startK to endK covered by listed chunks, in K. A chunk is 2,048 K: the one
        // at 0 with a range from 1,024 leaves 1,024. The chunk at 0xFFFFF800 ends at 2^32, which
        // does not fit 32 bits, yet must still count as 0x7FF up to the range's end.
        uint32_t expected;
    } cases[] = {
        {"no chunk listed: the size stays", 0, 0, {}, {}, 0, 8 * chunk, 777},
        {"chunk inside the range", 1, 0, {chunk}, {}, 0, 8 * chunk, chunk},
        {"range inside the chunk", 1, 0, {0}, {}, 100, 200, 100},
        {"chunk across the start", 1, 0, {0}, {}, 1024, 8 * chunk, 1024},
        {"chunk across the end", 1, 0, {chunk}, {}, 0, chunk + 512, 512},
        {"chunk outside", 1, 0, {8 * chunk}, {}, 0, 8 * chunk, 0},
        {"high chunks alone, not added to the size", 0, 2, {}, {0, chunk}, 0, 8 * chunk, 2 * chunk},
        {"low and high", 1, 1, {0}, {chunk}, 0, 8 * chunk, 2 * chunk},
        {"a chunk listed twice counts once", 2, 0, {0, 0}, {}, 0, chunk, chunk},
        {"low count above 1023: list unused", 1024, 1, {0}, {chunk}, 0, 8 * chunk, chunk},
        {"high count above 1,048,575: list unused", 1, 1048576, {0}, {chunk}, 0, 8 * chunk, chunk},
        {"chunk at the top of the address space", 1, 0, {0xFFFFF800u}, {}, 0xFFFFF000u, 0xFFFFFFFFu, 0x7FF},
        {"range ending before its start", 1, 0, {0}, {}, 200, 100, 0},
    };
    for (const Case& c : cases) {
        *reply = qhxMemData();
        reply->lowBlockCount = c.lowCount;
        reply->highBlockCount = c.highCount;
        for (size_t i = 0; i < c.low.size(); ++i)
            reply->lowBlocks[i] = c.low[i];
        for (size_t i = 0; i < c.high.size(); ++i)
            reply->highBlocks[i] = c.high[i];
        EXPECT_EQ(TestableK(reply.get(), c.startK, c.endK, 777), c.expected) << c.what;
    }
    // Without a reply the given size comes back, as it does when no chunk is listed.
    EXPECT_EQ(TestableK(nullptr, 0, chunk, 777), 777u);

    // Counts above the capacities read only the record's lists: the 449th
    // low entry would be the first high one.
    *reply = qhxMemData();
    // One above the capacity is clipped to 448 entries, whereas the count of 1,024 in the table
    // above discards the list.
    reply->lowBlockCount = QHX_MEM_LOW_CAPACITY + 1;
    for (uint32_t i = 0; i < QHX_MEM_LOW_CAPACITY; ++i)
        reply->lowBlocks[i] = i * chunk;
    // This chunk lies inside the range queried below and the high count is still 0, so reading one
    // low entry too many would give 449 chunks instead of 448.
    reply->highBlocks[0] = 500 * chunk;
    EXPECT_EQ(UsableLowChunks(*reply), uint32_t(QHX_MEM_LOW_CAPACITY));
    EXPECT_EQ(TestableK(reply.get(), 0, 1000 * chunk, 0), QHX_MEM_LOW_CAPACITY * chunk);
    reply->highBlockCount = QHX_MEM_HIGH_CAPACITY + 5;
    EXPECT_EQ(UsableHighChunks(*reply), uint32_t(QHX_MEM_HIGH_CAPACITY));
}

}  // namespace
