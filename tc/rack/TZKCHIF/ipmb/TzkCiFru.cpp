// FRU EEPROM access over IPMB: the Storage commands and the controller's
// copies of remote chassis as transport, reading the common header, the info
// areas (with the repair of wrong field lengths) and the multi-record area,
// and writing areas, single fields and single records back.
#include "tc/rack/TZKCHIF/ipmb/TzkCiFru.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiFruInternal.h"

#include <algorithm>
#include <string.h>

// Reads and writes the data of FRU EEPROMs in small pieces, building area images from them and
// putting edits back. Area calls first fetch the common header, whose checksum must hold, to turn
// an area index into an EEPROM offset, and then loop over get_fru_data or put_fru_data. Those send
// the requests through ipmb_xx_trans and turn replies into byte counts and results. cached_fru,
// shared by the whole process, chooses between asking the device directly and asking a controller
// for its copy. Field and record edits reread the area first, so they change what the EEPROM holds
// now.
int cached_fru = 2;
// Non-zero makes the area, field and record calls answer Absent(). The transfer calls below them,
// and get_header, do not look at it and keep working.
int disabled_fru = 0;

namespace {

const uint8_t netFnStorage = 0x0A;
const uint8_t netFnOem = 0x30;
const uint8_t cmdAreaInfo = 0x10;
const uint8_t cmdReadFru = 0x11;
const uint8_t cmdWriteFru = 0x12;
const uint8_t cmdCopyFruFirst = 5;
const uint8_t cmdCopyFruOther = 7;
const uint8_t copyKindFru = 1;
const uint8_t controllerAddress = 0x20;
// Data bytes one write request may carry; it also sizes the send buffer of put_fru_data, so the
// two must change together.
const int maxWrite = 20;
// write_fru_data never lets a piece cross a multiple of this, which also keeps its pieces below
// maxWrite whatever chunk the caller passes.
const int pageSize = 8;
const int piece = 8;

// Gives 0 while the shared record is not attached, so callers need no check of shm themselves.
uint16_t OwnIcmb() { return shm ? __atomic_load_n(&shm->fromIcmb, __ATOMIC_ACQUIRE) : 0; }

// Reply or transfer too short to use. Errors made here are negative, while a completion code from
// a read comes back positive, so callers test for != 0 and not for < 0.
int NoData() { return -(TZKCI_ERR_NODATA | TZKCI_ERR_FRU); }
int Absent() { return -TZKCI_ERR_FRU; }

bool Disabled() { return __atomic_load_n(&disabled_fru, __ATOMIC_RELAXED) != 0; }

// Reads length bytes in pieces of chunk; *got counts what arrived.
int ReadPieces(int n, const uint16_t* addr, uint8_t sa, int offset, int chunk, int length, uint8_t* buffer, int* got) {
    *got = 0;
    // A length of 0 or less sends nothing and returns 0.
    int result = 0;
    while (*got < length) {
        int wanted = std::min(chunk, length - *got);
        int count = wanted;
        result = get_fru_data(n, addr, sa, offset + *got, &count, buffer + *got);
        if (result != 0)
            break;
        *got += count;
        // A short piece ends the read with result 0, so callers that need every byte must compare
        // *got with length. It also ends the loop when the device returns no bytes at all.
        if (count < wanted)
            break;
    }
    return result;
}

// The start of the area after the one at offset (the nearest larger offset
// in the header), or 0 when none follows.
int NextAreaStart(const fru_header& header, int offset) {
    // With areas starting at 8, 80 and 160, an offset of 80 gives 160 and an offset of 160 gives
    // 0. Header entries need not be in ascending order, and an absent area (unit 0) never counts
    // because 0 is not above the offset.
    int next = 0;
    for (uint8_t unit : header.offset) {
        int start = unit * 8;
        if (start > offset && (next == 0 || start < next))
            next = start;
    }
    return next;
}

// The header and the EEPROM offset of area `index`.
int AreaOffset(int n, const uint16_t* addr, uint8_t sa, int index, fru_header* header, int* offset) {
    // Must come before the lookup below, since index is used unchecked to subscript
    // header->offset.
    if (index < FRU_INDEX_INTERNAL || index > FRU_INDEX_MULTI)
        return Absent();
    int result = get_header(n, addr, sa, header);
    if (result != 0)
        return result;
    *offset = header->offset[index] * 8;
    // Offset 0 is where the common header itself lies, so a zero entry means the area does not
    // exist.
    return *offset ? 0 : Absent();
}

// The true size of the field whose type/length byte is bytes[pos], with end
// the bytes of the area image: wrong declared lengths are repaired.
int TrueFieldSize(const uint8_t* bytes, int pos, int end, int field) {
    uint8_t type = bytes[pos];
    const uint8_t* data = bytes + pos + 1;
    int declared = type & 0x3F;
    // Leaves out the last byte of the image, the checksum. With pos 10 and end 64 the data starts
    // at 11 and room is 52, so the field can reach byte 62 but not 63.
    int room = std::max(0, end - (pos + 1) - 1);
    declared = std::min(declared, room);
    int count = 0;
    bool debug = fru::Debug();
    if ((type >> 6) == FRU_MODE_TEXT) {
        if (debug)
            xprintf(2, "Reading ASCII string  |");
        // A text field ends early at the first byte with its top bit set, which is taken for the
        // next type/length byte. A declared 5 with only two characters before such a byte gives 2.
        while (count < declared && data[count] < 0x80) {
            if (debug)
                xprintf(2, "%c", data[count]);
            ++count;
        }
    } else {
        if (debug)
            xprintf(2, "Reading Non ASCII string..skipping content check\n");
        count = declared;
    }
    if (debug)
        xprintf(2, "Checking for accidental short length i=%d, len=%d, max=%d |", field, count, room);
    // Bytes 0x40-0x50 could start a BCD-plus field; other printable bytes
    // after the declared end belong to this text.
    while (count < 0x3F && pos + 1 + count < end - 1) {
        uint8_t next = data[count];
        if (next < 0x20 || next > 0x7F || (next >= 0x40 && next <= 0x50))
            break;
        if (debug)
            xprintf(2, "%c", next);
        ++count;
    }
    if (debug)
        xprintf(2, "|\n");
    return count;
}

// Records the fields of the info area image (end bytes from area->area) and
// rewrites their length bits to their true sizes.
void DecodeFields(_area* area, int end, int max_fru) {
    if (fru::Debug())
        xprintf(2, "Fix up the fru strings\n");
    // Clears entries of an earlier read, so fields not reached this time do not keep old
    // positions.
    memset(area->fru, 0, sizeof area->fru);
    end = std::min(end, FRU_AREA_SIZE);
    int pos = 0;
    // An end of 0 or less, from a read that stopped inside the area header, records no fields.
    for (int i = 0; i < std::min(max_fru, FRU_MAX_FIELDS) && pos < end; ++i) {
        uint8_t type = area->area[pos];
        if (type == FRU_END_OF_FIELDS) {
            if (fru::Debug())
                xprintf(2, "End of record reached for Record %d\n", i);
            break;
        }
        int size = TrueFieldSize(area->area, pos, end, i);
        // Keeps the mode bits and changes the image only; the EEPROM still holds the declared
        // length. mod_area depends on this difference when it computes the checksum.
        area->area[pos] = uint8_t((type & 0xC0) | size);
        area->fru[i] = _shared_ptr_ex(&area->area[pos + 1], area);
        if (fru::Debug())
            xprintf(2, "%d: mode %d length %d\n", i, type >> 6, size);
        // Steps by the repaired size, so one wrong length does not shift all the fields after it.
        pos += 1 + size;
    }
}

// Reads info area `index` into base; *size is its size, *got the bytes read
// and *offset its EEPROM offset.
int ReadInfoArea(int n, const uint16_t* addr, uint8_t sa, int index, uint8_t* base, int* size, int* got, int* offset) {
    // A header size of 0 marks an index that is not an info area.
    if (Disabled() || fru::InfoHeaderSize(index) == 0)
        return Absent();
    fru_header header;
    int result = AreaOffset(n, addr, sa, index, &header, offset);
    if (result != 0)
        return result;
    uint8_t head[2] = {0, 0};
    int count = 0;
    // The second byte of the area holds its size, so these two bytes are read before the whole
    // area can be requested.
    result = ReadPieces(n, addr, sa, *offset, 2, 2, head, &count);
    if (result != 0)
        return result;
    if (count < 2)
        return NoData();
    *size = fru::AreaSize(head[1]);
    if (*size < 4)
        return Absent();
    if (fru::Debug())
        xprintf(2, "size_area is %d\n", *size);
    // base must have room for the area header plus FRU_AREA_SIZE bytes, as all of it is cleared
    // here whatever the size of the area.
    memset(base, 0, size_t(fru::InfoHeaderSize(index) + FRU_AREA_SIZE));
    result = ReadPieces(n, addr, sa, *offset, piece, *size, base, got);
    if (fru::Debug())
        xprintf(2, "area %p read from offset %d\n", static_cast<void*>(base), *offset);
    return result;
}

// The field image must lie directly behind its area header in the caller's structure, because the
// whole area is read as one run of bytes starting at base.
bool HeaderMatches(const void* base, const _area* area, int index) {
    return reinterpret_cast<const uint8_t*>(area) - static_cast<const uint8_t*>(base) == fru::InfoHeaderSize(index);
}

// Reads the records of the multi-record area; *offset is its EEPROM offset.
int ReadMultiArea(int n, const uint16_t* addr, uint8_t sa, int index, int max, multi_area* multi, int* offset) {
    if (Disabled())
        return Absent();
    fru_header header;
    int result = AreaOffset(n, addr, sa, index, &header, offset);
    if (result != 0)
        return result;
    memset(multi, 0, sizeof *multi);
    int used = 0;
    // Records lie back to back. After a first record of length 10, the next header is read at
    // recordHeaderSize + 10 from the start of the area.
    for (int i = 0; i < std::min(max, FRU_MAX_FIELDS); ++i) {
        if (used + fru::recordHeaderSize > FRU_AREA_SIZE)
            break;
        uint8_t* record = &multi->area[used];
        int got = 0;
        result = ReadPieces(n, addr, sa, *offset + used, piece, fru::recordHeaderSize, record, &got);
        if (result != 0)
            return result;
        int length = record[2];
        if (got < fru::recordHeaderSize || used + fru::recordHeaderSize + length > FRU_AREA_SIZE) {
            // Wipes a record that is cut off or would not fit in the image, so that only whole
            // records remain and used still ends after the last of them.
            memset(record, 0, size_t(got));
            break;
        }
        result = ReadPieces(n, addr, sa, *offset + used + fru::recordHeaderSize, piece, length,
                            record + fru::recordHeaderSize, &got);
        if (result != 0)
            return result;
        if (got < length) {
            memset(record, 0, size_t(fru::recordHeaderSize + got));
            break;
        }
        multi->fru[i] = _shared_ptr_ex(record + fru::recordHeaderSize, multi);
        used += fru::recordHeaderSize + length;
        // The top bit of the second header byte marks the last record.
        if (record[1] & 0x80)
            break;
    }
    // Set only on success; after a failed read it is still 0 from the memset, even if some records
    // had already been stored.
    multi->length = uint32_t(used);
    return 0;
}

// Writes size bytes of an area over the one the header names at `index`,
// refusing one that would run into the next area.
int WriteArea(int n, const uint16_t* addr, uint8_t sa, int index, const uint8_t* bytes, int size) {
    if (Disabled())
        return Absent();
    fru_header header;
    int offset = 0;
    int result = AreaOffset(n, addr, sa, index, &header, &offset);
    if (result != 0)
        return result;
    int next = NextAreaStart(header, offset);
    // An area at 80 with 90 bytes would end at 170 and is refused when the next one starts at 160.
    // A next of 0 means no area follows, so there is nothing to compare with.
    if (next && offset + size > next)
        return -TZKCI_ERR_OVERLOAD;
    return write_fru_data(n, addr, sa, offset, piece, size, bytes);
}

}  // namespace

// Returns the previous mode, so a caller can put it back later. 0 always reads directly, 1 uses
// cmdCopyFruFirst for remote chassis and other values use cmdCopyFruOther.
int set_cached_fru(int x) { return __atomic_exchange_n(&cached_fru, x, __ATOMIC_RELAXED); }

int set_disabled_fru(int x) { return __atomic_exchange_n(&disabled_fru, x, __ATOMIC_RELAXED); }

int get_fru_type(int n, const uint16_t* addr, uint8_t sa, int* length, int* mode) {
    if (!addr || !length || !mode)
        return FRU_ERR_ARGUMENT;
    if (fru::Debug())
        xprintf(2, "trans_ex %2.2x %2.2x %2.2x\n", netFnStorage, cmdAreaInfo, sa);
    ipmb_buffer response{};
    int result = ipmb_xx_trans(&response, n, addr, netFnStorage, cmdAreaInfo, 1, &sa);
    if (result < 0)
        return fru::WithFruBit(result);
    // The access mode is in byte 9, so at least 10 bytes are needed. An error reply shorter than
    // that gives NoData() and not its completion code.
    if (result < 10)
        return NoData();
    *length = response.buffer[7] | response.buffer[8] << 8;
    *mode = response.buffer[9];
    if (fru::Debug()) {
        xprintf(2, "length = %d\n", *length);
        xprintf(2, "access mode = %2.2x\n", *mode);
    }
    return response.buffer[6];
}

// *length is the wish on entry and the count received on return; it keeps its old value when the
// result is negative. A positive result is the device's completion code.
int get_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int* length, uint8_t* buffer) {
    if (!addr || !length || !buffer)
        return FRU_ERR_ARGUMENT;
    // The count travels in one byte. A caller asking for more than 255 gets a smaller count back,
    // which ReadPieces takes as the end of the data.
    int wanted = std::max(0, std::min(*length, 0xFF));
    uint8_t offsetLow = uint8_t(offset & 0xFF);
    uint8_t offsetHigh = uint8_t((offset >> 8) & 0xFF);
    ipmb_buffer response{};
    int result = 0;
    int countAt = 0;
    int ownIcmb = OwnIcmb();
    int mode = __atomic_load_n(&cached_fru, __ATOMIC_RELAXED);
    // The copy is used only for a bridged address whose chassis is not our own. The n > 1 test
    // must come first, since addr[1] exists only then.
    if (mode == 0 || n == 1 || (n > 1 && addr[1] == ownIcmb)) {
        uint8_t data[4] = {sa, offsetLow, offsetHigh, uint8_t(wanted)};
        if (fru::Debug())
            xprintf(2, "*****nocached trans_ex %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x\n", netFnStorage, cmdReadFru,
                    data[0], data[1], data[2], data[3]);
        result = ipmb_xx_trans(&response, n, addr, netFnStorage, cmdReadFru, 4, data);
        countAt = 7;
    } else {
        // The local controller's copy of the remote chassis named by the
        // bridge address.
        uint16_t icmb = addr[1];
        uint16_t target = n == 3 ? addr[2] : addr[0];
        uint8_t cmd = mode == 1 ? cmdCopyFruFirst : cmdCopyFruOther;
        // The two numbers have opposite byte orders: the chassis address goes high byte first, the
        // offset low byte first.
        uint8_t data[7] = {copyKindFru, uint8_t(icmb >> 8), uint8_t(icmb & 0xFF), sa,
                           offsetLow,   offsetHigh,         uint8_t(wanted)};
        if (fru::Debug())
            xprintf(2, "*****cached trans_ex %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x\n", netFnOem, cmd, data[1],
                    data[2], data[3], data[4], data[5], data[6]);
        result = ipmb_xx_trans(&response, 1, &target, netFnOem, cmd, 7, data);
        // This reply has one more byte before the count than the direct one.
        countAt = 8;
    }
    if (result < 0)
        return fru::WithFruBit(result);
    if (result <= countAt)
        return NoData();
    // Trusts neither the count byte nor the reply size alone. A direct reply of 16 bytes has room
    // for 16 - 8 = 8 data bytes, so a count of 12 becomes 8.
    int count = std::min<int>(response.buffer[countAt], result - (countAt + 1));
    if (fru::Debug())
        xprintf(2, "len = %d\n", count);
    // Must stay ahead of the copy, as the caller's buffer is only known to hold the requested
    // number of bytes.
    if (count > wanted)
        return -TZKCI_ERR_OVERLOAD;
    if (fru::Debug())
        xprintf(2, "get_fru_data() memcpy(%p, %p, %d)\n", static_cast<void*>(buffer),
                static_cast<void*>(response.buffer + countAt + 1), count);
    memcpy(buffer, response.buffer + countAt + 1, size_t(count));
    *length = count;
    return response.buffer[6];
}

// Sends at most maxWrite bytes and sets *length to the count the device reports as written, which
// the caller has to compare with what it sent.
int put_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int* length, const uint8_t* data) {
    if (!addr || !length || !data)
        return FRU_ERR_ARGUMENT;
    int count = std::max(0, std::min(*length, maxWrite));
    uint8_t send[3 + maxWrite] = {sa, uint8_t(offset & 0xFF), uint8_t((offset >> 8) & 0xFF)};
    memcpy(send + 3, data, size_t(count));
    if (fru::Debug())
        xprintf(2, "trans_ex %2.2x %2.2x %2.2x\n", netFnStorage, cmdWriteFru, sa);
    ipmb_buffer response{};
    int result = ipmb_xx_trans(&response, n, addr, netFnStorage, cmdWriteFru, 3 + count, send);
    if (result < 0)
        return fru::WithFruBit(result);
    if (result < 8)
        return NoData();
    // Unlike the read calls, a write turns the completion code into a negative error.
    if (response.buffer[6])
        return -(response.buffer[6] + TZKCI_ERR_FRU);
    *length = response.buffer[7];
    return 0;
}

int read_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int chunk, int length, uint8_t* buffer) {
    if (!addr || !buffer || chunk < 1)
        return FRU_ERR_ARGUMENT;
    if (fru::Debug())
        xprintf(2, "read_fru_data() length = %d, buffer = %p\n", length, static_cast<void*>(buffer));
    int got = 0;
    int result = ReadPieces(n, addr, sa, offset, chunk, length, buffer, &got);
    if (fru::Debug())
        xprintf(2, "read_fru_data() finished rc = %d\n", result);
    return result;
}

int write_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int chunk, int length, const uint8_t* data) {
    if (!addr || !data || chunk < 1)
        return FRU_ERR_ARGUMENT;
    int done = 0;
    while (done < length) {
        int at = offset + done;
        // Each piece stops at the next page boundary. Writing 20 bytes at offset 13 with chunk 8
        // sends 3, 8, 8 and 1 bytes, at 13, 16, 24 and 32.
        int size = std::min({chunk, length - done, pageSize - at % pageSize});
        int written = size;
        int result = put_fru_data(n, addr, sa, at, &written, data + done);
        if (result != 0)
            return result;
        // A piece the device took only in part leaves the area unfinished.
        if (written != size)
            return NoData();
        if (fru::Debug())
            xprintf(2, "**len = %d\n", written);
        done += size;
    }
    return 0;
}

int get_header(int n, const uint16_t* addr, uint8_t sa, fru_header* header) {
    if (!addr || !header)
        return FRU_ERR_ARGUMENT;
    if ((addr[0] & 0xFF) != controllerAddress && sa == 0) {
        int length = 0, mode = 0;
        // The answer serves only the debug text; a failure here does not stop the header from
        // being read.
        get_fru_type(n, addr, sa, &length, &mode);
        if (fru::Debug())
            xprintf(2, "Brosk EEPROM len %d mode %d\n", length, mode);
    }
    uint8_t* bytes = reinterpret_cast<uint8_t*>(header);
    memset(bytes, 0, sizeof *header);
    int got = 0;
    int result = ReadPieces(n, addr, sa, 0, sizeof *header, sizeof *header, bytes, &got);
    if (result != 0)
        return result;
    if (got < int(sizeof *header))
        return NoData();
    // The sum runs over the checksum byte too, so an intact header gives 0.
    if (checksum(bytes, sizeof *header) != 0) {
        if (fru::DebugErrors())
            xprintf(2, "Checksum on SEEPROM %2.2x do not match for header (%2.2x)\n", sa, header->checksum);
        return -TZKCI_ERR_CHECKSUM;
    }
    return 0;
}

int get_area(int n, const uint16_t* addr, uint8_t sa, int index, int max_fru, void* base, _area* area) {
    if (!addr || !base || !area)
        return FRU_ERR_ARGUMENT;
    // An index that is not an info area passes here and gets Absent() from ReadInfoArea.
    if (fru::InfoHeaderSize(index) && !HeaderMatches(base, area, index))
        return FRU_ERR_ARGUMENT;
    int size = 0, got = 0, offset = 0;
    int result = ReadInfoArea(n, addr, sa, index, static_cast<uint8_t*>(base), &size, &got, &offset);
    if (result != 0)
        return result;
    // A short read is accepted, and the fields are decoded from the bytes that arrived.
    DecodeFields(area, got - fru::InfoHeaderSize(index), max_fru);
    return 0;
}

int get_multi_area(int n, const uint16_t* addr, uint8_t sa, int index, int max, multi_area* multi) {
    if (!addr || !multi)
        return FRU_ERR_ARGUMENT;
    int offset = 0;
    return ReadMultiArea(n, addr, sa, index, max, multi, &offset);
}

int set_area(int n, const uint16_t* addr, uint8_t sa, int index, const void* base) {
    if (!addr || !base)
        return FRU_ERR_ARGUMENT;
    if (fru::InfoHeaderSize(index) == 0)
        return Absent();
    const uint8_t* bytes = static_cast<const uint8_t*>(base);
    // The size comes from the caller's image, which is written unchanged. Its checksum byte must
    // already match, also after get_area has repaired a length in it.
    return WriteArea(n, addr, sa, index, bytes, fru::AreaSize(bytes[1]));
}

int set_multi_area(int n, const uint16_t* addr, uint8_t sa, int index, const multi_area* multi) {
    if (!addr || !multi)
        return FRU_ERR_ARGUMENT;
    if (multi->length > FRU_AREA_SIZE)
        return -TZKCI_ERR_OVERLOAD;
    return WriteArea(n, addr, sa, index, multi->area, int(multi->length));
}

int mod_area(int n, const uint16_t* addr, uint8_t sa, int index, int max_fru, void* base, _area* area, int idx_fru,
             const fru_string* replace) {
    if (!addr || !base || !area || !replace)
        return FRU_ERR_ARGUMENT;
    if (Disabled() || idx_fru < 0 || idx_fru >= max_fru || idx_fru >= FRU_MAX_FIELDS)
        return Absent();
    if (!HeaderMatches(base, area, index))
        return fru::InfoHeaderSize(index) ? FRU_ERR_ARGUMENT : Absent();
    uint8_t* bytes = static_cast<uint8_t*>(base);
    int size = 0, got = 0, offset = 0;
    int result = ReadInfoArea(n, addr, sa, index, bytes, &size, &got, &offset);
    if (result != 0)
        return result;
    // Stricter than get_area: the last byte is rewritten below, and its checksum needs every byte
    // before it.
    if (got < size)
        return NoData();
    // The bytes as the EEPROM holds them: the checksum must match those,
    // not the repaired lengths of the other fields.
    uint8_t stored[FRU_AREA_SIZE];
    // Has to happen before DecodeFields changes length bytes in the image.
    memcpy(stored, bytes, size_t(size));
    DecodeFields(area, got - fru::InfoHeaderSize(index), max_fru);
    uint8_t* data = static_cast<uint8_t*>(_real_ptr_ex(area->fru[idx_fru], area));
    if (!data)
        return Absent();
    // The recorded position is that of the data; the type/length byte lies just before it.
    uint8_t* field = data - 1;
    int storedLength = field[0] & 0x3F;
    int newLength = replace->length;
    if (newLength > storedLength)
        return -TZKCI_ERR_OVERLOAD;
    // Keeps the old length so that the fields behind do not move. Replacing 10 bytes with 4
    // changes the first 4, keeps the other 6 and writes 11 bytes in all.
    field[0] = uint8_t(replace->mode << 6 | storedLength);
    // Only the start is overwritten: the rest keeps its stored bytes, which
    // in BCD-plus or binary fields are data, not padding.
    memcpy(data, replace->data, size_t(newLength));
    int at = int(field - bytes);
    result = write_fru_data(n, addr, sa, offset + at, piece, 1 + storedLength, field);
    if (result != 0)
        return result;
    memcpy(stored + at, field, size_t(1 + storedLength));
    // Covers the EEPROM's bytes with the new field merged in. For a size of 64 it sums bytes 0 to
    // 62 and goes to byte 63.
    stored[size - 1] = checksum(stored, size - 1);
    // The caller's image gets the checksum of the EEPROM's bytes, which need not match the image
    // itself when other fields had their lengths repaired.
    bytes[size - 1] = stored[size - 1];
    return write_fru_data(n, addr, sa, offset + size - 1, piece, 1, &stored[size - 1]);
}

int mod_multi_area(int n, const uint16_t* addr, uint8_t sa, int index, int max_fru, multi_area* multi, int idx_fru,
                   fru_record* replace) {
    if (!addr || !multi || !replace)
        return FRU_ERR_ARGUMENT;
    if (Disabled() || idx_fru < 0 || idx_fru >= max_fru || idx_fru >= FRU_MAX_FIELDS)
        return Absent();
    int offset = 0;
    int result = ReadMultiArea(n, addr, sa, index, max_fru, multi, &offset);
    if (result != 0)
        return result;
    uint8_t* data = static_cast<uint8_t*>(_real_ptr_ex(multi->fru[idx_fru], multi));
    if (!data)
        return Absent();
    uint8_t* header = data - fru::recordHeaderSize;
    fru_record* record = reinterpret_cast<fru_record*>(header);
    int length = record->length;
    if (replace->length > length)
        return -TZKCI_ERR_OVERLOAD;
    record->id = replace->id;
    memcpy(data, replace->data, replace->length);
    // The record keeps its length so the records behind it stay in place; a shorter replacement is
    // filled up with zeros.
    memset(data + replace->length, 0, size_t(length - replace->length));
    record->record_checksum = checksum(data, length);
    // Must follow the line above, because the four header bytes it covers include the record
    // checksum.
    record->header_checksum = checksum(header, 4);
    result =
        write_fru_data(n, addr, sa, offset + int(header - multi->area), piece, fru::recordHeaderSize + length, header);
    // Returns the header as now built, even when the write failed. replace->length becomes the
    // full stored length, so a caller using the structure again must set it anew.
    replace->version = record->version;
    replace->eol = record->eol;
    replace->length = record->length;
    replace->record_checksum = record->record_checksum;
    replace->header_checksum = record->header_checksum;
    return result;
}
