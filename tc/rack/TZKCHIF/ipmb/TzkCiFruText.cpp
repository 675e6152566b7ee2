// FRU contents as text: the decoders of the four field modes, the decoding
// of an area's fields and records into strings, and the printers of areas
// and of the common header.
#include "tc/rack/TZKCHIF/ipmb/TzkCiFru.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiFruInternal.h"

#include <algorithm>
#include <stdio.h>
#include <string.h>

namespace {

// Characters into out[0..size): a decoder's result is the characters
// written plus 1 for the closing NUL, or without it when the room ran out.
class Writer {
public:
    Writer(char* out, int size) : out(out), size(size) {}
    // Characters beyond the room are dropped silently, so `used` never passes `size` and the
    // decoders need no room checks of their own.
    void Put(char c) {
        if (used < size)
            out[used++] = c;
    }
    void Hex(uint8_t byte) {
        static const char digits[] = "0123456789abcdef";
        Put(digits[byte >> 4]);
        Put(digits[byte & 0xF]);
    }
    // With size 4, "abc" returns 4 with its NUL; "abcd" also returns 4 but has no NUL, and Extract
    // then puts one over the last character.
    int Finish() {
        if (used < size) {
            out[used] = '\0';
            return used + 1;
        }
        return used;
    }

private:
    char* out;
    int size;
    int used = 0;
};

int DecodeBcdPlus(char* out, int size, const uint8_t* data, int length) {
    // Codes 13 to 15 have no character; their 0 entry makes the loop skip them, so the text can be
    // shorter than two characters a byte.
    static const char digits[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ' ', '-', '.', 0, 0, 0};
    Writer writer(out, size);
    for (int i = 0; i < length; ++i) {
        for (uint8_t half : {uint8_t(data[i] >> 4), uint8_t(data[i] & 0xF)}) {
            if (digits[half])
                writer.Put(digits[half]);
        }
    }
    return writer.Finish();
}

// Six bits a character, packed from the low bits of the first byte on.
int DecodeSixBit(char* out, int size, const uint8_t* data, int length) {
    Writer writer(out, size);
    int characters = length * 8 / 6;
    for (int k = 0; k < characters; ++k) {
        int bit = k * 6;
        int byte = bit / 8;
        // Bytes 0xA1 0x08 decode to "AB". Character 0 is 0xA1 & 0x3F = 0x21, plus 0x20 is 0x41.
        // Character 1 starts at bit 6: 0xA1 >> 6 gives 2, the next byte adds 0x08 << 2 = 0x20, and
        // 0x22 plus 0x20 is 0x42.
        int value = data[byte] >> (bit % 8);
        // Only a start above bit 2 runs into the next byte; the test against length keeps the read
        // inside the field.
        if (bit % 8 > 2 && byte + 1 < length)
            value |= data[byte + 1] << (8 - bit % 8);
        writer.Put(char((value & 0x3F) + 0x20));
    }
    return writer.Finish();
}

// Two hex digits a byte, high half first. Together with BCD plus this is the largest growth of the
// four field decoders.
int DecodeBinary(char* out, int size, const uint8_t* data, int length) {
    Writer writer(out, size);
    for (int i = 0; i < length; ++i)
        writer.Hex(data[i]);
    return writer.Finish();
}

int DecodeCharacters(char* out, int size, const uint8_t* data, int length) {
    Writer writer(out, size);
    for (int i = 0; i < length; ++i)
        writer.Put(data[i] >= 0x20 && data[i] <= 0x7F ? char(data[i]) : '.');
    return writer.Finish();
}

// Bytes go out unchanged. A zero byte among them ends the string for a reader, but the result
// still counts what follows, so the next string starts behind it.
int DecodeText(char* out, int size, const uint8_t* data, int length) {
    Writer writer(out, size);
    for (int i = 0; i < length; ++i)
        writer.Put(char(data[i]));
    return writer.Finish();
}

using Decoder = int (*)(char*, int, const uint8_t*, int);

// Indexed by the top two bits of the type/length byte, so the order has to follow the FRU_MODE_
// values 0 to 3.
const Decoder decoders[4] = {DecodeBinary, DecodeBcdPlus, DecodeSixBit, DecodeText};

// What a decoder takes of the item a reference names.
struct Piece {
    const uint8_t* data;
    int length;
    Decoder decoder;
};

using PieceOf = bool (*)(uint32_t reference, const void* base, int asCharacters, Piece* piece);

bool FieldPiece(uint32_t reference, const void* base, int, Piece* piece) {
    int room = 0;
    const uint8_t* data = fru::Resolve(reference, base, &room);
    if (!data)
        return false;
    // Resolve rejects reference 0, so the byte before the data is still inside the image. Type
    // 0xC5 means mode 3 and 5 bytes; at reference 254 only 2 bytes of room remain, and the length
    // is cut to 2.
    uint8_t type = data[-1];
    *piece = {data, std::min(type & 0x3F, room), decoders[type >> 6]};
    return true;
}

bool RecordPiece(uint32_t reference, const void* base, int asCharacters, Piece* piece) {
    int room = 0;
    const uint8_t* data = fru::Resolve(reference, base, &room);
    // The record's header lies in front of its data, so a reference below 5 would place it before
    // the image.
    if (!data || reference < uint32_t(fru::recordHeaderSize))
        return false;
    const fru_record* record = reinterpret_cast<const fru_record*>(data - fru::recordHeaderSize);
    *piece = {data, std::min<int>(record->length, room), asCharacters ? DecodeCharacters : DecodeBinary};
    return true;
}

// Consecutive strings of the n positions; the buffer always ends with a NUL.
int Extract(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer, char** strings, int asCharacters,
            PieceOf pieceOf) {
    if (!buffer || bufsize < 1)
        return 0;
    int used = 0;
    for (int i = 0; i < n; ++i) {
        if (strings)
            strings[i] = nullptr;
        // The references of a packed area record need not be aligned.
        uint32_t reference = 0;
        if (fru)
            memcpy(&reference, fru + i, sizeof reference);
        Piece piece;
        if (!reference || used >= bufsize || !pieceOf(reference, base, asCharacters, &piece))
            continue;
        if (strings)
            strings[i] = buffer + used;
        // The result counts the NUL, so "AB" at 0 returns 3 and the next string begins at 3. Once
        // the room runs out, `used` equals bufsize and the later positions stay null.
        used += piece.decoder(buffer + used, bufsize - used, piece.data, piece.length);
    }
    // A full buffer may end in a cut string that has no NUL; if the last string fitted exactly,
    // the same NUL is just written again.
    if (used == bufsize)
        buffer[bufsize - 1] = '\0';
    else if (used == 0)
        buffer[0] = '\0';
    return used;
}

const char* NameOf(const char* const* names, int i) { return names && names[i] ? names[i] : ""; }

}  // namespace

int extract_strings(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer, char** strings) {
    return Extract(n, fru, base, bufsize, buffer, strings, 0, FieldPiece);
}

int extract_multi_strings_helper(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer,
                                 char** strings, int as_characters) {
    return Extract(n, fru, base, bufsize, buffer, strings, as_characters, RecordPiece);
}

int extract_multi_strings(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer, char** strings) {
    return extract_multi_strings_helper(n, fru, base, bufsize, buffer, strings, 0);
}

int extract_multi_strings2(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer, char** strings) {
    return extract_multi_strings_helper(n, fru, base, bufsize, buffer, strings, 1);
}

void print_area(int stream, const char* const* names, int max_fru, const _area* area) {
    if (!area)
        return;
    int n = std::max(0, std::min(max_fru, FRU_MAX_FIELDS));
    // No field decoder gives more than two characters a byte, so separate fields of the 256-byte
    // image fit in 512 characters plus ten NULs.
    char buffer[2 * FRU_AREA_SIZE + FRU_MAX_FIELDS];
    char* strings[FRU_MAX_FIELDS];
    extract_strings(n, area->fru, area, sizeof buffer, buffer, strings);
    for (int i = 0; i < n; ++i) {
        if (strings[i])
            xprintf(stream, "%s:\n\t\t%s\n", NameOf(names, i), strings[i]);
    }
}

void print_multi_area(int stream, const char* const* names, int max, const multi_area* multi) {
    if (!multi)
        return;
    int n = std::max(0, std::min(max, FRU_MAX_FIELDS));
    char hex[2 * FRU_AREA_SIZE + FRU_MAX_FIELDS];
    char characters[FRU_AREA_SIZE + FRU_MAX_FIELDS];
    char* hexStrings[FRU_MAX_FIELDS];
    char* characterStrings[FRU_MAX_FIELDS];
    extract_multi_strings(n, multi->fru, multi, sizeof hex, hex, hexStrings);
    extract_multi_strings2(n, multi->fru, multi, sizeof characters, characters, characterStrings);
    for (int i = 0; i < n; ++i) {
        if (hexStrings[i])
            xprintf(stream, "%s:\n\t\t%s\n", NameOf(names, i), hexStrings[i]);
        if (characterStrings[i])
            xprintf(stream, "%s:\n\t\t%s\n", NameOf(names, i), characterStrings[i]);
    }
}

void print_header(int stream, const fru_header* header) {
    if (!header)
        return;
    // Offsets are shown as stored, in 8-byte units: 01 stands for byte 8 of the EEPROM. The
    // checksum is printed, not verified.
    xprintf(stream, "version:         %2.2x\n", header->version);
    xprintf(stream, "internal offset: %2.2x\n", header->offset[0]);
    xprintf(stream, "chassis  offset: %2.2x\n", header->offset[1]);
    xprintf(stream, "board    offset: %2.2x\n", header->offset[2]);
    xprintf(stream, "product  offset: %2.2x\n", header->offset[3]);
    xprintf(stream, "multi    offset: %2.2x\n", header->offset[4]);
    xprintf(stream, "padding:         %2.2x\n", header->pad);
    xprintf(stream, "checksum         %2.2x\n", header->checksum);
}
