// The rack-information cache that outside code asks for rack data: typed
// items named by short keys ("P0123.05": a letter, the chassis's ICMB
// address, the instance) kept in the dispatcher's shared string map, so that
// every attached process shares them, each with the time of its last fetch.
// A key also carries the address of the component its item describes.
#pragma once

#include "tc/rack/TZKCHIF/ipmb/TzkCiDescriptor.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiFru.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiHealth.h"

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MIB_KEY_SIZE 20
#define MIB_SRAM_SIZE 100
// A maximum age that never counts as fresh.
#define MIB_ALWAYS_FETCH 0x7FFFFFFF

#pragma pack(push, 1)

typedef struct sram_info {
    descriptor desc;
    uint8_t data[MIB_SRAM_SIZE];
} sram_info;

// FRU areas: the area record right after the descriptor, its field
// references relative to the area.
typedef struct fru_product_area {
    descriptor desc;
    product_area product;
} fru_product_area;

typedef struct fru_chassis_area {
    descriptor desc;
    chassis_area chassis;
} fru_chassis_area;

typedef struct fru_board_area {
    descriptor desc;
    board_area board;
} fru_board_area;

typedef struct fru_multi_area {
    descriptor desc;
    multi_area multi;
} fru_multi_area;

#pragma pack(pop)

// The item of `type` for the key made of info_type (the letter), icmb and
// instance, at most `time` seconds old; 0 with the item in buffer, or a
// negative error (0xC0000000 when the key holds an item of another type).
// The buffer must hold an item of `type`.
TZKCI_API int ipmb_get_data_ex(char info_type, uint16_t icmb, uint8_t instance, ComponentType type, descriptor* buffer,
                               int time);
// The same, always fetched anew.
TZKCI_API int ipmb_get_data(char info_type, uint16_t icmb, uint8_t instance, ComponentType type, descriptor* buffer);
// Writes the item to the component (only SramInfo is written) and caches it.
TZKCI_API int ipmb_set_data(char info_type, uint16_t icmb, uint8_t instance, ComponentType type, descriptor* buffer);
// Forgets the items of one chassis (letters 'P' and 'H' with their
// instances, 'H' and 'D' without); 0.
TZKCI_API int ipmb_remove_chassis(uint16_t icmb);

// The key of an item into key (MIB_KEY_SIZE bytes).
TZKCI_API void make_key(char* key, char info_type, uint16_t icmb, uint8_t instance);
// The address form (n, addr[3]) and instance a key names; 0, or -0x10000
// for a key that does not read.
TZKCI_API int key_to_addr(const char* key, int* n, uint16_t* addr, int* instance);
// The EEPROM's I2C address of an instance, 0xFF for none.
TZKCI_API int get_rack_i2c_addr(int instance);

TZKCI_API void init_descriptor(descriptor* item, ComponentType type);
// The stored item's type (0 when absent). The item is copied into `item`
// only when it has the type `item` already names; otherwise only its
// descriptor is.
TZKCI_API int get_data_item_cache(str2void* map, const char* key, descriptor* item);
TZKCI_API int set_data_item_cache(str2void* map, const char* key, descriptor* item);

// Fetchers and the writer by type (key, item).
TZKCI_API int ipmb_get_rack(const char* key, descriptor* item);
TZKCI_API int ipmb_get_chassis(const char* key, descriptor* item);
TZKCI_API int ipmb_get_vorn_health(const char* key, descriptor* item);
TZKCI_API int ipmb_get_tolv_health(const char* key, descriptor* item);
TZKCI_API int ipmb_get_quabb_health(const char* key, descriptor* item);
TZKCI_API int ipmb_get_switch_health(const char* key, descriptor* item);
TZKCI_API int ipmb_get_product_area(const char* key, descriptor* item);
TZKCI_API int ipmb_get_chassis_area(const char* key, descriptor* item);
TZKCI_API int ipmb_get_board_area(const char* key, descriptor* item);
TZKCI_API int ipmb_get_multi_area(const char* key, descriptor* item);
TZKCI_API int ipmb_get_sram(const char* key, descriptor* item);
TZKCI_API int ipmb_get_dev_id(const char* key, descriptor* item);
TZKCI_API int ipmb_set_sram(const char* key, descriptor* item);

// Printers by type; 0.
TZKCI_API int ipmb_print_rack(int stream, const descriptor* item);
TZKCI_API int ipmb_print_chassis(int stream, const descriptor* item);
TZKCI_API int ipmb_print_vorn_health(int stream, const descriptor* item);
TZKCI_API int ipmb_print_tolv_health(int stream, const descriptor* item);
TZKCI_API int ipmb_print_quabb_health(int stream, const descriptor* item);
TZKCI_API int ipmb_print_switch_health(int stream, const descriptor* item);
TZKCI_API int ipmb_print_product_area(int stream, const descriptor* item);
TZKCI_API int ipmb_print_board_area(int stream, const descriptor* item);
TZKCI_API int ipmb_print_chassis_area(int stream, const descriptor* item);
TZKCI_API int ipmb_print_multi_area(int stream, const descriptor* item);
// The printer of the item's type; an item of a type without one is dumped.
TZKCI_API void print_descriptor_type(int stream, const descriptor* item);
TZKCI_API void print_descriptor(int stream, const descriptor* item);

// The clock of the cache (seconds since the epoch); tests set their own,
// null restores the system's.
TZKCI_API void mibtable_set_clock(time_t (*now)(void));

#ifdef __cplusplus
}

static_assert(sizeof(sram_info) == 112, "SRAM item");
static_assert(sizeof(fru_product_area) == 311, "product area item");
static_assert(sizeof(fru_chassis_area) == 311, "chassis area item");
static_assert(sizeof(fru_board_area) == 314, "board area item");
static_assert(sizeof(fru_multi_area) == 312, "multi-record area item");
#endif
