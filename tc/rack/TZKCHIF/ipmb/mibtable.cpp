// The rack-information cache: keys and the addresses they carry, the items
// kept in the shared string map with the time of their last fetch, and the
// fetchers, writer and printers of each item type, by a table of rows.
#include "tc/rack/TZKCHIF/ipmb/mibtable.h"

#include "tc/rack/TZKCHIF/ipmb/TzkCiDispState.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

using tzkcidisp::Debug;

namespace {

const uint16_t localController = 0x20;
const int deviceTarget = 0x80;      // instance bit: the target is address 0
const int switchFirstInstance = 9;  // switch index = instance - 9
const uint8_t netFnApp = 6;
const uint8_t cmdGetDeviceId = 1;
const int answerHead = 7;
// Size of the stack copy in get_data_item_cache. A row in typeRows whose item is larger than this
// would not fit there.
const int largestItem = 1024;  // the allocator's largest block
// Negative as an int, and returned as it is, without the MIB bit, so callers can tell a type clash
// from a failed fetch.
const int mismatch = int(0xC0000000u);

time_t (*clock_now)(void) = nullptr;

int64_t Now() { return clock_now ? int64_t(clock_now()) : int64_t(time(nullptr)); }

void Trace(const char* text) { tzkcidisp::DebugText(TZKCI_DEBUG_CACHE, text); }

int WithBit(int result) { return tzkci_with_bit(result, TZKCI_ERR_MIB); }

// Null while the shared memory is not attached. Reading then fails with TZKCI_ERR_NO_HANDSHAKE,
// while writing still reaches the device and just skips the cache.
str2void* Map() { return shm ? &shm->the_hash_map : nullptr; }

// The address a key names, or the cache's error for a key that does not read.
struct KeyAddress {
    int result = 0;
    // Entries of addr in use: 1 for a direct target, 3 for one reached over ICMB, 0 when the key
    // did not read.
    int n = 0;
    uint16_t addr[3] = {};
    int instance = 0;
};

// Check result before using the route: on an error the other fields are not a usable address. The
// fetchers return that error without touching their item.
KeyAddress Decode(const char* key) {
    KeyAddress a;
    a.result = key_to_addr(key, &a.n, a.addr, &a.instance);
    if (a.result != 0)
        a.result = WithBit(a.result);
    return a;
}

// Unchecked cast: it relies on the descriptor being the head of every item struct and on the
// caller's buffer being as large as the type it announces.
template <typename Item>
Item* As(descriptor* item) {
    return reinterpret_cast<Item*>(item);
}

// Bytes of SRAM per instance, shared by the reader and the writer so that both cover the same
// range. Instance 3 gives 32, instance 6 gives 8, and 0, 1 or 7 fall to the default of 16.
int SramLength(int instance) {
    switch (instance) {
    case 2:
    case 3:
    case 4: return 32;
    case 5: return 16;
    case 6: return 8;
    default: return 16;
    }
}

// ---- The item types ----------------------------------------------------------

using Fetcher = int (*)(const char* key, descriptor* item);
using Printer = int (*)(int stream, const descriptor* item);

// What the cache knows of one item type. A null write means that setting the item changes the
// cache alone; a null print makes print_descriptor_type dump the raw bytes.
struct TypeRow {
    ComponentType type;
    int size;
    Fetcher fetch;
    Fetcher write;
    Printer print;
};

// A new item type needs a row here: without one it gets size 0 and is neither fetched nor stored
// in the map by a read.
const TypeRow typeRows[] = {
    {Rack, sizeof(rack), ipmb_get_rack, nullptr, ipmb_print_rack},
    {Chassis, sizeof(chassis), ipmb_get_chassis, nullptr, ipmb_print_chassis},
    {VornHealth, sizeof(vorn_health), ipmb_get_vorn_health, nullptr, ipmb_print_vorn_health},
    {TolvHealth, sizeof(tolv_health), ipmb_get_tolv_health, nullptr, ipmb_print_tolv_health},
    {QuabbHealth, sizeof(quabb_health), ipmb_get_quabb_health, nullptr, ipmb_print_quabb_health},
    {SwitchHealth, sizeof(switch_health), ipmb_get_switch_health, nullptr, ipmb_print_switch_health},
    {ProductArea, sizeof(fru_product_area), ipmb_get_product_area, nullptr, ipmb_print_product_area},
    {ChassisArea, sizeof(fru_chassis_area), ipmb_get_chassis_area, nullptr, ipmb_print_chassis_area},
    {BoardArea, sizeof(fru_board_area), ipmb_get_board_area, nullptr, ipmb_print_board_area},
    {MultiArea, sizeof(fru_multi_area), ipmb_get_multi_area, nullptr, ipmb_print_multi_area},
    {SramInfo, sizeof(sram_info), ipmb_get_sram, ipmb_set_sram, nullptr},
    {IdInfo, sizeof(device_info), ipmb_get_dev_id, nullptr, nullptr},
};

const TypeRow* RowOf(int type) {
    for (const TypeRow& row : typeRows)
        if (row.type == type)
            return &row;
    return nullptr;
}

// ---- Reading and writing through the cache ------------------------------------

int ipmb_get_data_helper(const char* key, descriptor* buffer) {
    Trace("ipmb_get_data_helper\n");
    // On entry the buffer's head is the request: type is the type wanted and access the greatest
    // age accepted, in seconds. Both must be saved now, because the cache lookup overwrites the
    // head with the stored one.
    int wanted = buffer->type;
    int64_t maxAge = buffer->access;
    str2void* map = Map();
    if (!map)
        return WithBit(TZKCI_ERR_NO_HANDSHAKE);
    int current = get_data_item_cache(map, key, buffer);
    // The key is taken by an item of another type. Nothing is fetched and the stored item stays,
    // but the buffer's head now shows the stored type.
    if (current != 0 && current != wanted) {
        if (Debug(TZKCI_DEBUG_ERRORS))
            xprintf(2, "ipmb_get_data_helper type mismatch:  wanted %d != current %d\n", wanted, current);
        return mismatch;
    }
    // From here buffer->access is the time of the last store. With access 1000 and a maxAge of 30,
    // the item is served up to 1030 and fetched again from 1031. The 64-bit sum keeps a large
    // maxAge from overflowing.
    if (current != 0 && maxAge != MIB_ALWAYS_FETCH && int64_t(buffer->access) + maxAge >= Now()) {
        Trace("ipmb_get_data_helper retrieve cached data\n");
        return 0;
    }
    // Only a miss needs a new head; a stale hit already brought its type and size from the map.
    // The fetcher then works on a buffer that still holds the old data.
    if (current == 0) {
        if (Debug(TZKCI_DEBUG_CACHE))
            xprintf(2, "ipmb_get_data_helper key %s not found ..refresh\n", key);
        init_descriptor(buffer, ComponentType(wanted));
    }
    const TypeRow* row = RowOf(wanted);
    if (!row)
        return 0;
    int result = row->fetch(key, buffer);
    if (Debug(TZKCI_DEBUG_CACHE))
        xprintf(2, "get_data_item returns %d\n", result);
    // Only a result of exactly 0 reaches the map, so a failed fetch leaves the older item there. A
    // failure to store is not reported, since the caller has its fresh data either way.
    if (result == 0) {
        Trace("ipmb_get_data_helper retrieve refreshed data\n");
        set_data_item_cache(map, key, buffer);
    }
    return result;
}

int ipmb_set_data_helper(const char* key, descriptor* buffer, ComponentType type) {
    Trace("ipmb_set_data_helper\n");
    // Fills the head only; the payload the caller put in the buffer must survive for the writer
    // below.
    init_descriptor(buffer, type);
    const TypeRow* row = RowOf(type);
    // For a type without a writer this is 0, so the item goes straight to the cache.
    int result = row && row->write ? row->write(key, buffer) : 0;
    if (Debug(TZKCI_DEBUG_CACHE))
        xprintf(2, "set_data_item returns %d\n", result);
    str2void* map = Map();
    // Stored after the device accepted the data, so a refused write does not replace what the map
    // holds.
    if (result == 0 && map)
        set_data_item_cache(map, key, buffer);
    return result;
}

}  // namespace

// ---- Keys ------------------------------------------------------------------------

void make_key(char* key, char info_type, uint16_t icmb, uint8_t instance) {
    // The key must have room for MIB_KEY_SIZE bytes. For letter P and ICMB address 0x1234,
    // instance 5 gives "P1234.05" and instance 0 gives "P1234"; key_to_addr reads these forms
    // back.
    if (!key)
        return;
    // ICMB address 0 names the letter alone, whatever the instance: such a
    // key carries no instance, so its FRU items have no EEPROM to read.
    if (icmb == 0)
        snprintf(key, MIB_KEY_SIZE, "%c", info_type);
    else if (instance != 0)
        snprintf(key, MIB_KEY_SIZE, "%c%4.4x.%2.2x", info_type, icmb, instance);
    else
        snprintf(key, MIB_KEY_SIZE, "%c%4.4x", info_type, icmb);
}

namespace {

// `digits` hex digits at text; false when they are not all there.
bool Hex(const char* text, int digits, int& value) {
    value = 0;
    for (int i = 0; i < digits; ++i) {
        // The terminating NUL is no hex digit, so a short key stops here before anything past its
        // end is read.
        if (!isxdigit(static_cast<unsigned char>(text[i])))
            return false;
        // "1a" gives 1, then 1 * 16 + 10 = 26.
        value = value * 16 +
                (isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : tolower(text[i]) - 'a' + 10);
    }
    return true;
}

}  // namespace

// Turns a key into a route. "P1234.85" on a controller with another ICMB address gives n = 3, addr
// = {0x20, 0x1234, 0} and instance 5: bit 0x80 of the instance picks target 0 and is then
// stripped. addr needs room for three entries, and instance may be null. The letter is not
// examined.
int key_to_addr(const char* key, int* n, uint16_t* addr, int* instance) {
    size_t length = key ? strnlen(key, MIB_KEY_SIZE) : 0;
    // The bounded length also rejects a key with no NUL within MIB_KEY_SIZE bytes.
    if (length == 0 || length >= MIB_KEY_SIZE || !n || !addr)
        return -TZKCI_ERR_KEY;
    int icmb = 0, index = 0;
    // Up to four characters count as a key without an address, leaving icmb at 0, the local case.
    // From five on, four hex digits must follow the letter.
    if (length > 4 && !Hex(key + 1, 4, icmb))
        return -TZKCI_ERR_KEY;
    // Eight characters or more must carry the dot and two instance digits; with fewer, the
    // instance stays 0.
    if (length > 7 && (key[5] != '.' || !Hex(key + 6, 2, index)))
        return -TZKCI_ERR_KEY;
    uint16_t target = localController;
    if (index & deviceTarget) {
        target = 0;
        index &= ~deviceTarget;
    }
    // Read atomically because the field lives in shared memory and may change under us. Without
    // shared memory it counts as 0, and then only ICMB address 0 is local.
    uint16_t own = shm ? __atomic_load_n(&shm->fromIcmb, __ATOMIC_ACQUIRE) : 0;
    // Our own ICMB address is reached directly. Any other takes three steps: the local controller,
    // the ICMB address, then the target behind it.
    if (icmb == 0 || icmb == own) {
        *n = 1;
        addr[0] = target;
    } else {
        *n = 3;
        addr[0] = localController;
        addr[1] = uint16_t(icmb);
        addr[2] = target;
    }
    if (instance)
        *instance = index;
    if (Debug(TZKCI_DEBUG_CACHE)) {
        xprintf(2, "key_to_addr index %d Addr %4.4x\n", index, addr[0]);
        if (*n == 3)
            xprintf(2, "(cont'd) %4.4x %4.4x", addr[1], addr[2]);
    }
    return 0;
}

// Instances count from 1 to 19; instance 5 reads the fifth entry, 0x14. 0xFF means there is no
// such instance, and FruOf turns it into a key error.
int get_rack_i2c_addr(int instance) {
    static const uint8_t addresses[] = {0x0E, 0x02, 0x30, 0x3A, 0x14, 0x24, 0x16, 0x26, 0x18, 0x28,
                                        0x0E, 0x00, 0x12, 0x14, 0x16, 0x18, 0x1A, 0x1C, 0x00};
    if (instance < 1 || instance > int(sizeof addresses))
        return 0xFF;
    return addresses[instance - 1];
}

// ---- Items in the shared map -----------------------------------------------------

void init_descriptor(descriptor* item, ComponentType type) {
    // Writes the three head fields and leaves the payload alone, which ipmb_set_data_helper
    // depends on.
    if (!item)
        return;
    if (Debug(TZKCI_DEBUG_CACHE))
        xprintf(2, "init_descriptor of Type %d\n", int(type));
    const TypeRow* row = RowOf(type);
    item->type = type;
    item->size = row ? row->size : 0;
    item->access = int32_t(Now());
}

// Returns the type of the stored item, or 0 for a miss, so a stored type of 0 would read as a
// miss. The caller must set item->type first: it decides whether the whole item or just its head
// is copied.
int get_data_item_cache(str2void* map, const char* key, descriptor* item) {
    if (!map || !key || !item)
        return 0;
    // The item lands here first because it may be of another type, and larger than the caller's
    // buffer.
    alignas(8) uint8_t stored[largestItem];
    if (str2void_find(map, key, stored) != 0)
        return 0;
    descriptor head;
    memcpy(&head, stored, sizeof head);
    // The stored size is held between the head and the row's size. With a row of 100 bytes, a
    // stored size of 60 copies 60 and one of 5000 copies 100, while 0 still copies the head.
    const TypeRow* row = RowOf(head.type);
    // Only an item of the type the caller's buffer is made for fits it.
    if (head.type == item->type && row)
        memcpy(item, stored, size_t(std::min(row->size, std::max(head.size, int(sizeof head)))));
    else
        memcpy(item, &head, sizeof head);
    if (Debug(TZKCI_DEBUG_CACHE))
        xprintf(2, "get_data_item_cache returns Type %d\n", head.type);
    return head.type;
}

int set_data_item_cache(str2void* map, const char* key, descriptor* item) {
    if (!map || !key || !item)
        return -1;
    // Stamped at the moment of storing, since the age check in ipmb_get_data_helper counts from
    // here.
    item->access = int32_t(Now());
    int result = str2void_set(map, key, item);
    if (result == 1 && Debug(TZKCI_DEBUG_ERRORS))
        xprintf(2, "set_data_item failed\n");
    Trace("set_data_item_cache returns\n");
    return result;
}

// ---- Entry points --------------------------------------------------------------------

int ipmb_get_data_ex(char info_type, uint16_t icmb, uint8_t instance, ComponentType type, descriptor* buffer,
                     int time) {
    if (!buffer)
        return WithBit(TZKCI_ERR_KEY);
    char key[MIB_KEY_SIZE];
    make_key(key, info_type, icmb, instance);
    if (Debug(TZKCI_DEBUG_CACHE))
        xprintf(2, "ipmb_get_data_ex key %s type %d time %d\n", key, int(type), time);
    // type and access carry the request into the helper, which replaces them with the item's own
    // values.
    buffer->type = type;
    buffer->access = time;
    return ipmb_get_data_helper(key, buffer);
}

int ipmb_get_data(char info_type, uint16_t icmb, uint8_t instance, ComponentType type, descriptor* buffer) {
    Trace("ipmb_get_data\n");
    // Skips the age check but not the cache: the type clash is still detected, and a successful
    // fetch refreshes the stored item for others.
    return ipmb_get_data_ex(info_type, icmb, instance, type, buffer, MIB_ALWAYS_FETCH);
}

int ipmb_set_data(char info_type, uint16_t icmb, uint8_t instance, ComponentType type, descriptor* buffer) {
    if (!buffer)
        return WithBit(TZKCI_ERR_KEY);
    char key[MIB_KEY_SIZE];
    make_key(key, info_type, icmb, instance);
    if (Debug(TZKCI_DEBUG_CACHE))
        xprintf(2, "ipmb_set_data key %s type %d\n", key, int(type));
    return ipmb_set_data_helper(key, buffer, type);
}

// Forgets the cached items of one chassis; no device is contacted. Keys that are not in the map
// are no error, and neither is a missing map.
int ipmb_remove_chassis(uint16_t icmb) {
    if (Debug(TZKCI_DEBUG_CACHE))
        xprintf(2, "ipmb_remove_chassis %4.4x\n", icmb);
    str2void* map = Map();
    if (!map)
        return 0;
    struct Keys {
        char letter;
        int first, last;
    };
    // Inclusive instance ranges. For 0x1234 they cover P1234.01 to P1234.0a, H1234.01 to H1234.08,
    // H1234 and D1234. Instance 0 has its own key form without a suffix. Items under other letters
    // stay cached.
    const Keys keys[] = {{'P', 1, 10}, {'H', 1, 8}, {'H', 0, 0}, {'D', 0, 0}};
    char key[MIB_KEY_SIZE];
    for (const Keys& range : keys) {
        for (int instance = range.first; instance <= range.last; ++instance) {
            make_key(key, range.letter, icmb, uint8_t(instance));
            str2void_remove(map, key);
        }
    }
    return 0;
}

// ---- Fetchers and the writer ----------------------------------------------------------

int ipmb_get_rack(const char*, descriptor* item) { return get_rack(As<rack>(item)); }

int ipmb_get_chassis(const char* key, descriptor* item) {
    KeyAddress a = Decode(key);
    return a.result ? a.result : get_chassis(As<chassis>(item), a.n, a.addr);
}

int ipmb_get_vorn_health(const char* key, descriptor* item) {
    KeyAddress a = Decode(key);
    return a.result ? a.result : get_vorn_health(As<vorn_health>(item), a.n, a.addr, a.instance);
}

int ipmb_get_tolv_health(const char* key, descriptor* item) {
    KeyAddress a = Decode(key);
    return a.result ? a.result : get_tolv_health(As<tolv_health>(item), a.n, a.addr);
}

int ipmb_get_quabb_health(const char* key, descriptor* item) {
    KeyAddress a = Decode(key);
    return a.result ? a.result : get_quabb_health(As<quabb_health>(item), a.n, a.addr);
}

int ipmb_get_switch_health(const char* key, descriptor* item) {
    // Key instance 9 is switch 0, instance 10 is switch 1.
    KeyAddress a = Decode(key);
    return a.result ? a.result
                    : get_switch_health(As<switch_health>(item), a.n, a.addr, a.instance - switchFirstInstance);
}

namespace {

// The field counts must equal the lengths of the name tables below, because the printers pass
// table and count separately.
const int productIndex = 3, productFields = 7;
const int chassisIndex = 1, chassisFields = 5;
const int boardIndex = 2, boardFields = 7;
const int multiIndex = 4, multiRecords = 3;

// The address of a FRU item's EEPROM: the key's controller and the I2C
// address of its instance.
struct FruAddress {
    KeyAddress key;
    uint8_t sa = 0;
};

// Check key.result before using sa. A key without an instance, such as "P1234", decodes well but
// has instance 0, which has no EEPROM, so it ends as a key error here.
FruAddress FruOf(const char* key) {
    FruAddress a{Decode(key)};
    if (a.key.result)
        return a;
    int sa = get_rack_i2c_addr(a.key.instance);
    if (sa == 0xFF)
        a.key.result = -TZKCI_ERR_KEY;  // no EEPROM
    a.sa = uint8_t(sa);
    return a;
}

// The names are matched to the fields by position, so their order must follow that of the parsed
// area.
const char* const productNames[] = {"manufacturer",  "product_name", "model_number", "product_version",
                                    "serial_number", "asset_tag",    "fru_id"};
const char* const boardNames[] = {"manufacturer", "product_name", "serial_number", "spare_part_number",
                                  "fru_id",       "oem_autorev",  "oem_record"};
const char* const chassisNames[] = {"part_number", "serial_number", "chassis_dim", "slot_map", "power_cons"};
const char* const multiNames[] = {"item1", "item2", "item3"};

}  // namespace

int ipmb_get_product_area(const char* key, descriptor* item) {
    FruAddress a = FruOf(key);
    fru_product_area* fru = As<fru_product_area>(item);
    return a.key.result
               ? a.key.result
               : get_area(a.key.n, a.key.addr, a.sa, productIndex, productFields, &fru->product, &fru->product.area);
}

int ipmb_get_chassis_area(const char* key, descriptor* item) {
    FruAddress a = FruOf(key);
    fru_chassis_area* fru = As<fru_chassis_area>(item);
    return a.key.result
               ? a.key.result
               : get_area(a.key.n, a.key.addr, a.sa, chassisIndex, chassisFields, &fru->chassis, &fru->chassis.area);
}

int ipmb_get_board_area(const char* key, descriptor* item) {
    FruAddress a = FruOf(key);
    fru_board_area* fru = As<fru_board_area>(item);
    return a.key.result ? a.key.result
                        : get_area(a.key.n, a.key.addr, a.sa, boardIndex, boardFields, &fru->board, &fru->board.area);
}

int ipmb_get_multi_area(const char* key, descriptor* item) {
    FruAddress a = FruOf(key);
    return a.key.result
               ? a.key.result
               : get_multi_area(a.key.n, a.key.addr, a.sa, multiIndex, multiRecords, &As<fru_multi_area>(item)->multi);
}

// The printers cast without a check; print_descriptor_type picks them by item->type, which must
// therefore match the real struct.
int ipmb_print_product_area(int stream, const descriptor* item) {
    print_area(stream, productNames, productFields, &reinterpret_cast<const fru_product_area*>(item)->product.area);
    return 0;
}

int ipmb_print_board_area(int stream, const descriptor* item) {
    print_area(stream, boardNames, boardFields, &reinterpret_cast<const fru_board_area*>(item)->board.area);
    return 0;
}

int ipmb_print_chassis_area(int stream, const descriptor* item) {
    print_area(stream, chassisNames, chassisFields, &reinterpret_cast<const fru_chassis_area*>(item)->chassis.area);
    return 0;
}

int ipmb_print_multi_area(int stream, const descriptor* item) {
    print_multi_area(stream, multiNames, multiRecords, &reinterpret_cast<const fru_multi_area*>(item)->multi);
    return 0;
}

int ipmb_get_sram(const char* key, descriptor* item) {
    KeyAddress a = Decode(key);
    if (a.result)
        return a.result;
    sram_info* sram = As<sram_info>(item);
    // The buffer may hold an older cached copy, and a short instance fills only part of the data:
    // instance 6 reads 8 bytes, and the rest must be zero.
    memset(sram->data, 0, sizeof sram->data);
    int result = read_sram_data(a.n, a.addr, a.instance, 0, SramLength(a.instance), sram->data);
    // Any result that is not negative becomes 0, because the cache helper stores an item only on
    // 0.
    return result < 0 ? tzkci_with_bit(result, TZKCI_ERR_SRAM) : 0;
}

int ipmb_set_sram(const char* key, descriptor* item) {
    KeyAddress a = Decode(key);
    if (a.result)
        return a.result;
    // Sends the same number of bytes that ipmb_get_sram reads for this instance; data beyond that
    // length does not go to the device.
    int result = write_sram_data(a.n, a.addr, a.instance, 0, SramLength(a.instance), As<sram_info>(item)->data);
    return result < 0 ? tzkci_with_bit(result, TZKCI_ERR_SRAM) : 0;
}

int ipmb_get_dev_id(const char* key, descriptor* item) {
    KeyAddress a = Decode(key);
    if (a.result)
        return a.result;
    device_info* info = As<device_info>(item);
    // A device may answer with fewer bytes than the struct has; the fields it leaves out then read
    // as zero, not as old data.
    memset(&info->id, 0, sizeof info->id);
    ipmb_buffer answer{};
    int result = ipmb_xx_trans(&answer, a.n, a.addr, netFnApp, cmdGetDeviceId, 0, nullptr);
    // Catches errors as well as answers of 7 bytes or less, which are treated as carrying no data.
    if (result <= answerHead)
        return WithBit(result);
    // Capped at the size of the struct, so a longer answer cannot write past it.
    int length = std::min(int(sizeof info->id), tzkci_answer_data_length(result, a.n, a.addr));
    return copy_response(reinterpret_cast<uint8_t*>(&info->id), a.n, length, answer.buffer);
}

// ---- Printing ----------------------------------------------------------------------------

int ipmb_print_rack(int stream, const descriptor* item) {
    print_rack(stream, reinterpret_cast<const rack*>(item));
    return 0;
}

int ipmb_print_chassis(int stream, const descriptor* item) {
    print_chassis(stream, reinterpret_cast<const chassis*>(item));
    return 0;
}

int ipmb_print_vorn_health(int stream, const descriptor* item) {
    print_vorn_health(stream, reinterpret_cast<const vorn_health*>(item));
    return 0;
}

int ipmb_print_tolv_health(int stream, const descriptor* item) {
    print_tolv_health(stream, reinterpret_cast<const tolv_health*>(item));
    return 0;
}

int ipmb_print_quabb_health(int stream, const descriptor* item) {
    print_quabb_health(stream, reinterpret_cast<const quabb_health*>(item));
    return 0;
}

int ipmb_print_switch_health(int stream, const descriptor* item) {
    print_switch_health(stream, reinterpret_cast<const switch_health*>(item));
    return 0;
}

void print_descriptor_type(int stream, const descriptor* item) {
    if (!item)
        return;
    const TypeRow* row = RowOf(item->type);
    if (row && row->print) {
        row->print(stream, item);
        return;
    }
    // SramInfo and IdInfo have no printer and end up here. The row's size caps the stored one, so
    // a size field that is too large does not take the dump past the item; a type without a row
    // has only its own size to go by.
    int size = row ? std::min(item->size, row->size) : item->size;
    // The head is skipped; an item that is no more than a head prints nothing.
    if (size > int(sizeof *item))
        print_buffer(stream, reinterpret_cast<const uint8_t*>(item) + sizeof *item, size - int(sizeof *item));
}

void print_descriptor(int stream, const descriptor* item) {
    if (!item)
        return;
    xprintf(stream, "Type: %d\n", item->type);
    xprintf(stream, "Size: %d\n", item->size);
    // The stored time has 32 bits, so it is widened into a real time_t before its address goes to
    // ctime_r.
    time_t access = item->access;
    char text[64] = "";
    // After a failure the buffer's content is not defined, so it is emptied before printing. On
    // success the text ends in its own newline, which leaves a blank line after it.
    if (!ctime_r(&access, text))
        text[0] = '\0';
    xprintf(stream, "Access: %s\n", text);
}

// Null brings back the system time. The clock serves both the stamps and the age check, so items
// stored before a switch are then judged by the new clock.
void mibtable_set_clock(time_t (*now)(void)) { clock_now = now; }
