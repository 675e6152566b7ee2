// The DIMM record's stream and copies.
#include "tc/memory/MemDevice.h"

#include "xml/PersistentClassRegistry.h"
#include "framework/PersistentCopy.h"

// Registers the DIMM record with the class registry and streams it field by field. The same
// statements serve reading and writing, so their order is the stream's layout; the version is
// ignored, so no other layout is told apart.
static ClassRegistrar<MemDevice> MemDeviceClassRegistrar;

void MemDevice::ReadAndWrite(ptstream& stream, direction dir, unsigned) {
    for (int* field : {&group1, &group2, &boardNumber, &moduleNumber})
        StreamField(stream, dir, *field);
    StreamField(stream, dir, moduleText);
    for (uint32_t* field : {&start1K, &end1K, &start2K, &end2K, &sizeK, &testingSizeK})
        StreamField(stream, dir, *field);
    for (std::string* field :
         {&deviceLocator, &bankLocator, &label, &memoryType, &spareText, &sizeKText, &sizeText, &speedText})
        StreamField(stream, dir, *field);
    StreamField(stream, dir, ecc);
}

Persistent* MemDevice::CopyFromPointer(const Persistent* other) { return CopyInPlace(this, other); }
