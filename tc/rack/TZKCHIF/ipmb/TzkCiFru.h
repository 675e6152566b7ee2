// FRU inventory of rack components: reading, rewriting and building the
// serial EEPROMs that hold a common header, the chassis, board and product
// info areas and the multi-record area. Reads go over IPMB with the Storage
// commands, or to the copy that the local management controller keeps of a
// remote chassis; fields are decoded to text, single fields and records are
// replaced in place with fresh checksums, and whole images are assembled.
//
// Every call reaches the EEPROM through the address form of TzkCiIpmb.h
// (n, addr: the controller in front of it) and `sa`, its FRU device id (its
// I2C address). Results: 0 or a negative error with the FRU bit
// (TZKCI_ERR_FRU); too little room gives -TZKCI_ERR_OVERLOAD, a header
// checksum error -TZKCI_ERR_CHECKSUM, a missing argument FRU_ERR_ARGUMENT.
//
// Field references: each decoded position of an area holds a 32-bit offset
// relative to the area record it belongs to (_shared_ptr_ex on the _area or
// the multi_area; 0 for an empty position), so that an area record means the
// same in every process that maps it. A reference names the data of its field
// or record; the field's type/length byte, or the record's 5-byte header,
// lies right before it (so the first field is never at offset 0).
#pragma once

#include "tc/rack/TZKCHIF/ipmb/TzkCiIpmb.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FRU_AREA_SIZE 256
#define FRU_MAX_FIELDS 10
#define FRU_END_OF_FIELDS 0xC1
#define FRU_ERR_ARGUMENT ((int)0x80000001)

// Area indices (header byte index + 1).
#define FRU_INDEX_INTERNAL 0
#define FRU_INDEX_CHASSIS 1
#define FRU_INDEX_BOARD 2
#define FRU_INDEX_PRODUCT 3
#define FRU_INDEX_MULTI 4

// Field modes (bits 6-7 of the type/length byte).
#define FRU_MODE_BINARY 0
#define FRU_MODE_BCD_PLUS 1
#define FRU_MODE_SIX_BIT 2
#define FRU_MODE_TEXT 3

#pragma pack(push, 1)

typedef struct fru_header {
    uint8_t version;
    uint8_t offset[5];  // internal, chassis, board, product, multi-record; 8-byte units, 0 absent
    uint8_t pad;
    uint8_t checksum;
} fru_header;

typedef struct fru_string {
    uint8_t length : 6;
    uint8_t mode : 2;
    uint8_t data[1];
} fru_string;

typedef struct fru_record {
    uint8_t id;
    uint8_t version : 4;
    uint8_t reserved : 3;
    uint8_t eol : 1;
    uint8_t length;
    uint8_t record_checksum;
    uint8_t header_checksum;
    uint8_t data[1];
} fru_record;

typedef struct _area {
    uint8_t area[FRU_AREA_SIZE];
    uint32_t fru[FRU_MAX_FIELDS];
} _area;

typedef struct product_area {
    uint8_t version;
    uint8_t length;
    uint8_t language;
    _area area;
} product_area;

typedef struct board_area {
    uint8_t version;
    uint8_t length;
    uint8_t language;
    uint8_t time_lo;
    uint16_t time_hi;
    _area area;
} board_area;

typedef struct chassis_area {
    uint8_t version;
    uint8_t length;
    uint8_t type;
    _area area;
} chassis_area;

typedef struct multi_area {
    uint8_t area[FRU_AREA_SIZE];
    uint32_t length;
    uint32_t fru[FRU_MAX_FIELDS];
} multi_area;

#pragma pack(pop)

// Module switches; the setters return the previous value. cached_fru 0 reads
// every EEPROM with Read FRU Data; otherwise a remote chassis is read from
// the local controller's copy (OEM command 5 for 1, 7 for any other value).
TZKCI_API extern int cached_fru;
TZKCI_API extern int disabled_fru;
TZKCI_API int set_cached_fru(int x);
TZKCI_API int set_disabled_fru(int x);

// ---- Transport ------------------------------------------------------------
// Get FRU Inventory Area Info: the size and access mode.
TZKCI_API int get_fru_type(int n, const uint16_t* addr, uint8_t sa, int* length, int* mode);
// Reads up to *length bytes at offset; *length becomes the count read.
TZKCI_API int get_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int* length, uint8_t* buffer);
// Writes at most 20 bytes; *length becomes the count written.
TZKCI_API int put_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int* length, const uint8_t* data);
TZKCI_API int read_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int chunk, int length,
                            uint8_t* buffer);
// Pieces never cross an 8-byte page.
TZKCI_API int write_fru_data(int n, const uint16_t* addr, uint8_t sa, int offset, int chunk, int length,
                             const uint8_t* data);

// ---- Areas ----------------------------------------------------------------
TZKCI_API int get_header(int n, const uint16_t* addr, uint8_t sa, fru_header* header);
// base: the info-area record (chassis_area, board_area or product_area by
// index); area: its _area.
TZKCI_API int get_area(int n, const uint16_t* addr, uint8_t sa, int index, int max_fru, void* base, _area* area);
TZKCI_API int get_multi_area(int n, const uint16_t* addr, uint8_t sa, int index, int max, multi_area* multi);
TZKCI_API int set_area(int n, const uint16_t* addr, uint8_t sa, int index, const void* base);
TZKCI_API int set_multi_area(int n, const uint16_t* addr, uint8_t sa, int index, const multi_area* multi);
// replace: a type/length byte and its data. The stored field keeps its
// length; what the new data leave of it is blanked.
TZKCI_API int mod_area(int n, const uint16_t* addr, uint8_t sa, int index, int max_fru, void* base, _area* area,
                       int idx_fru, const fru_string* replace);
// replace: a record header and its data; it takes over the stored record's
// version, eol, length and checksums.
TZKCI_API int mod_multi_area(int n, const uint16_t* addr, uint8_t sa, int index, int max_fru, multi_area* multi,
                             int idx_fru, fru_record* replace);

// ---- Building ---------------------------------------------------------------
// curr_len counts the bytes of area->area used; 256 means no room.
TZKCI_API int add_area_item(int curr_len, int i, _area* area, const uint8_t* data, int data_size, int mode);
TZKCI_API int add_multi_area_item(int curr_len, int i, multi_area* multi, const uint8_t* data, int data_size, int id);
// The area's size in bytes, fixed header included.
TZKCI_API int finalize_area(int curr_len, void* base, _area* area);
TZKCI_API int refinalize_area(void* base);
TZKCI_API int finalize_multi_area(int curr_len, int i, multi_area* multi);
// eeprom: 256 bytes. internal: `offset` bytes of internal-use data or none;
// ca, ba, pa, ma: the areas or none.
TZKCI_API int eeprom_image(uint8_t* eeprom, int offset, const uint8_t* internal, const chassis_area* ca,
                           const board_area* ba, const product_area* pa, const multi_area* ma);

// ---- Text -------------------------------------------------------------------
// Decodes the n positions of fru (references relative to base: the _area or
// multi_area that holds them) into
// consecutive NUL-terminated strings of buffer; strings[i] is the start of
// position i's text or none. Returns the bytes of buffer used.
TZKCI_API int extract_strings(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer, char** strings);
// Record data as hex, and as characters ('.' for bytes outside 0x20-0x7F).
TZKCI_API int extract_multi_strings(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer,
                                    char** strings);
TZKCI_API int extract_multi_strings2(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer,
                                     char** strings);
TZKCI_API int extract_multi_strings_helper(int n, const uint32_t* fru, const void* base, int bufsize, char* buffer,
                                           char** strings, int as_characters);

// names: one per position.
TZKCI_API void print_area(int stream, const char* const* names, int max_fru, const _area* area);
TZKCI_API void print_multi_area(int stream, const char* const* names, int max, const multi_area* multi);
TZKCI_API void print_header(int stream, const fru_header* header);

#ifdef __cplusplus
}

static_assert(sizeof(fru_header) == 8, "common header");
static_assert(sizeof(fru_string) == 2, "type/length byte and data");
static_assert(sizeof(fru_record) == 6, "record header: 5 bytes, then data");
static_assert(sizeof(_area) == 296, "area image and ten references");
static_assert(sizeof(product_area) == 299, "product area record");
static_assert(sizeof(board_area) == 302, "board area record");
static_assert(sizeof(chassis_area) == 299, "chassis area record");
static_assert(sizeof(multi_area) == 300, "multi-record area record");
#endif
