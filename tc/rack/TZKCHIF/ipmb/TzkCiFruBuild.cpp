// Building FRU contents in memory: fields appended to an info area, records
// appended to a multi-record area, the finishing of both (end marker,
// padding, size and checksums) and a whole EEPROM image with its header.
#include "tc/rack/TZKCHIF/ipmb/TzkCiFru.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiFruInternal.h"

#include <string.h>

namespace {

const int imageSize = 256;
const int headerSize = sizeof(fru_header);

// Bytes of the fixed header in front of area, when base is a record that
// holds it; 0 otherwise.
int FixedHeaderSize(const void* base, const _area* area) {
    long size = reinterpret_cast<const uint8_t*>(area) - static_cast<const uint8_t*>(base);
    return size > 0 && size <= 6 ? int(size) : 0;
}

// Places `size` bytes at the next multiple of 8 from *at; false when they
// would pass the end of the image.
bool Place(uint8_t* eeprom, int* at, const uint8_t* bytes, int size, uint8_t* unit) {
    int start = fru::RoundUp8(*at);
    if (start + size > imageSize) {
        if (fru::DebugErrors())
            xprintf(2, "Too little room in eeprom\n");
        return false;
    }
    memcpy(eeprom + start, bytes, size_t(size));
    *unit = uint8_t(start / 8);
    *at = start + size;
    return true;
}

}  // namespace

int add_area_item(int curr_len, int i, _area* area, const uint8_t* data, int data_size, int mode) {
    if (!area || (!data && data_size > 0))
        return FRU_ERR_ARGUMENT;
    // A length beyond the 6 bits, a position beyond the ten or a mode beyond
    // the four cannot be recorded: like a full area, nothing is written.
    if (curr_len < 0 || data_size < 0 || data_size > 0x3F || i < 0 || i >= FRU_MAX_FIELDS || mode < 0 || mode > 3 ||
        curr_len + data_size + 1 >= FRU_AREA_SIZE)
        return FRU_AREA_SIZE;
    area->area[curr_len] = uint8_t(mode << 6 | data_size);
    if (data_size)
        memcpy(&area->area[curr_len + 1], data, size_t(data_size));
    area->fru[i] = _shared_ptr_ex(&area->area[curr_len + 1], area);
    return curr_len + 1 + data_size;
}

int add_multi_area_item(int curr_len, int i, multi_area* multi, const uint8_t* data, int data_size, int id) {
    if (!multi || (!data && data_size > 0))
        return FRU_ERR_ARGUMENT;
    if (curr_len < 0 || data_size < 0 || i < 0 || i >= FRU_MAX_FIELDS ||
        curr_len + data_size + fru::recordHeaderSize >= FRU_AREA_SIZE)
        return FRU_AREA_SIZE;
    uint8_t* record = &multi->area[curr_len];
    uint8_t* payload = record + fru::recordHeaderSize;
    record[0] = uint8_t(id);
    record[1] = 0x02;  // version 2, not the last record
    record[2] = uint8_t(data_size);
    if (data_size)
        memcpy(payload, data, size_t(data_size));
    record[3] = checksum(payload, data_size);
    record[4] = checksum(record, 4);
    multi->fru[i] = _shared_ptr_ex(payload, multi);
    return curr_len + fru::recordHeaderSize + data_size;
}

int finalize_area(int curr_len, void* base, _area* area) {
    if (!base || !area)
        return FRU_ERR_ARGUMENT;
    int fixed = FixedHeaderSize(base, area);
    if (!fixed || curr_len < 0)
        return FRU_ERR_ARGUMENT;
    // The end marker and the checksum, padded to 8-byte units; a reader takes
    // at most 256 bytes of an area.
    int size = fru::RoundUp8(fixed + curr_len + 2);
    if (size > FRU_AREA_SIZE)
        return -TZKCI_ERR_OVERLOAD;
    uint8_t* bytes = static_cast<uint8_t*>(base);
    area->area[curr_len] = FRU_END_OF_FIELDS;
    memset(bytes + fixed + curr_len + 1, 0, size_t(size - (fixed + curr_len + 1)));
    bytes[1] = uint8_t(size / 8);
    bytes[size - 1] = checksum(bytes, size - 1);
    return size;
}

int refinalize_area(void* base) {
    if (!base)
        return FRU_ERR_ARGUMENT;
    uint8_t* bytes = static_cast<uint8_t*>(base);
    int size = fru::AreaSize(bytes[1]);
    if (size > FRU_AREA_SIZE)
        return -TZKCI_ERR_OVERLOAD;
    bytes[size - 1] = checksum(bytes, size - 1);
    return size;
}

int finalize_multi_area(int curr_len, int i, multi_area* multi) {
    if (!multi || i < 1 || i > FRU_MAX_FIELDS || curr_len < 0 || curr_len > FRU_AREA_SIZE)
        return FRU_ERR_ARGUMENT;
    uint8_t* data = static_cast<uint8_t*>(_real_ptr_ex(multi->fru[i - 1], multi));
    if (!data)
        return FRU_ERR_ARGUMENT;
    uint8_t* record = data - fru::recordHeaderSize;
    record[1] |= 0x80;
    record[4] = checksum(record, 4);
    multi->length = uint32_t(curr_len);
    return curr_len;
}

int eeprom_image(uint8_t* eeprom, int offset, const uint8_t* internal, const chassis_area* ca, const board_area* ba,
                 const product_area* pa, const multi_area* ma) {
    if (!eeprom)
        return FRU_ERR_ARGUMENT;
    memset(eeprom, 0, imageSize);
    fru_header header{};
    header.version = 1;
    int at = headerSize;
    if (internal && offset > 0) {
        if (!Place(eeprom, &at, internal, offset, &header.offset[FRU_INDEX_INTERNAL]))
            return -TZKCI_ERR_OVERLOAD;
    }
    const uint8_t* areas[3] = {reinterpret_cast<const uint8_t*>(ca), reinterpret_cast<const uint8_t*>(ba),
                               reinterpret_cast<const uint8_t*>(pa)};
    for (int k = 0; k < 3; ++k) {
        if (areas[k] && !Place(eeprom, &at, areas[k], fru::AreaSize(areas[k][1]), &header.offset[k + 1]))
            return -TZKCI_ERR_OVERLOAD;
    }
    if (ma && ma->length > 0) {
        if (ma->length > FRU_AREA_SIZE ||
            !Place(eeprom, &at, ma->area, int(ma->length), &header.offset[FRU_INDEX_MULTI]))
            return -TZKCI_ERR_OVERLOAD;
    }
    header.checksum = checksum(reinterpret_cast<const uint8_t*>(&header), headerSize - 1);
    memcpy(eeprom, &header, headerSize);
    return 0;
}
