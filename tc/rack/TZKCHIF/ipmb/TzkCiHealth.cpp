// Reading the rack's chassis chain, a chassis's blades and the health of the
// rack's components from the chassis controllers, and printing them.
#include "tc/rack/TZKCHIF/ipmb/TzkCiHealth.h"

#include "tc/rack/TZKCHIF/ipmb/TzkCiDispState.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <utility>

using tzkcidisp::Debug;

namespace {

const uint8_t netFnOem = 0x30;
// A cmdRead request goes along the address path to the controller that is asked about its own
// parts; cmdRemoteCopy asks the local controller for what it holds on a remote chassis, named by
// ICMB address in the data.
const uint8_t cmdRead = 4;
const uint8_t cmdRemoteCopy = 6;
// First data byte of a health request: componentHealth goes with cmdRead, remoteHealth with
// cmdRemoteCopy. Component reads put the component code in the same place.
const uint8_t componentHealth = 3;
const uint8_t remoteHealth = 1;
const uint16_t localController = 0x20;
const int answerHead = 7;      // the answer's bytes before its data
const int productPower = 3;    // Vorn by index, Tolv at index 0
const int productNetwork = 2;  // switches by index, Quabb at index 0
const int vornFirstPart = 12;
// Added to the index to ask for the bytes after the first 12, so a Vorn index has to stay below
// 0x80.
const int vornSecondPart = 0x80;
const int noAnswer = int(0xF0000000u);

int cached_health = 1;

void Trace(const char* text) { tzkcidisp::DebugText(TZKCI_DEBUG_HEALTH, text); }

void Error(const char* text) { tzkcidisp::DebugText(TZKCI_DEBUG_ERRORS, text); }

int WithBit(int result) { return tzkci_with_bit(result, TZKCI_ERR_HEALTH); }

// The acquire load pairs with the release store in get_rack; without shared memory the address is
// 0.
uint16_t OwnIcmb() { return shm ? __atomic_load_n(&shm->fromIcmb, __ATOMIC_ACQUIRE) : 0; }

// The own chassis: n 1, or the bridge named is the own one.
bool OwnChassis(int n, const uint16_t* addr) { return n == 1 || (n >= 2 && addr[1] == OwnIcmb()); }

// One OEM request and its answer into `response` (at most response_len
// bytes). Never reads past what the answer holds.
int Read(int response_len, uint8_t* response, int n, const uint16_t* addr, uint8_t cmd, const uint8_t* data,
         int data_length) {
    ipmb_buffer answer{};
    int result = ipmb_xx_trans(&answer, n, addr, netFnOem, cmd, data_length, data);
    if (result <= 0)
        return WithBit(result);
    // An answer of 7 bytes or fewer is all head and no data, so it does not reach copy_response.
    if (result <= answerHead)
        return noAnswer;
    // The smaller of the caller's room and the data received is copied. A short answer leaves the
    // rest of `response` as it was, which is why get_rack, get_chassis and the health readers
    // clear their records first.
    response_len = std::min(response_len, tzkci_answer_data_length(result, n, addr));
    return copy_response(response, n, response_len, answer.buffer);
}

// The request of a cached read: the local controller in front of the
// remote chassis, and the ICMB address asked for.
void CachedTarget(int n, const uint16_t* addr, uint16_t& target, uint16_t& icmb) {
    target = n == 3 ? addr[2] : addr[0];
    icmb = n == 3 ? addr[1] : OwnIcmb();
}

int get_health(int response_len, uint8_t* response, int n, const uint16_t* addr, int productId, int index) {
    if (!response || !addr)
        return WithBit(0);
    if (cached_health && !OwnChassis(n, addr)) {
        uint16_t target, icmb;
        CachedTarget(n, addr, target, icmb);
        // The ICMB address goes high byte first, the product id low byte first: ICMB 0x1234,
        // product 3, index 1 gives 01 12 34 03 00 01.
        uint8_t data[] = {remoteHealth,
                          uint8_t(icmb >> 8),
                          uint8_t(icmb & 0xFF),
                          uint8_t(productId & 0xFF),
                          uint8_t((productId >> 8) & 0xFF),
                          uint8_t(index)};
        if (Debug(TZKCI_DEBUG_HEALTH))
            xprintf(2, "*****cached get_health trans_ex %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x\n", netFnOem,
                    cmdRemoteCopy, data[0], data[1], data[2], data[3], data[4], data[5]);
        // The path is `target` alone, with length 1: the remote chassis is named in the data, not
        // in the address.
        return Read(response_len, response, 1, &target, cmdRemoteCopy, data, sizeof data);
    }
    uint8_t data[] = {componentHealth, uint8_t(productId & 0xFF), uint8_t((productId >> 8) & 0xFF), uint8_t(index)};
    if (Debug(TZKCI_DEBUG_HEALTH))
        xprintf(2, "*****nocached get_health trans_ex %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x\n", netFnOem, cmdRead,
                data[0], data[1], data[2], data[3]);
    return Read(response_len, response, n, addr, cmdRead, data, sizeof data);
}

// Host order of a 16-bit field that arrived high byte first.
uint16_t FromWire(uint16_t field) {
    // Taking the bytes in memory order makes this independent of the host: bytes 12 34 give 0x1234
    // even where the field itself reads as 0x3412.
    uint8_t bytes[2];
    memcpy(bytes, &field, 2);
    return uint16_t(bytes[0] << 8 | bytes[1]);
}

// ---- Printing ----------------------------------------------------------------

const char* const separator = "==============\n";

void Value(int stream, const char* name, long value) { xprintf(stream, "%s\t\t\t\t\t%ld\n", name, value); }

// The minor number is printed as two hex digits: major 1 and minor 0x05 show as 1.05.
void Revision(int stream, const char* name, int major, int minor) {
    xprintf(stream, "%s\t\t\t\t\t%d.%2.2x\n", name, major, minor);
}

// A bit and its names when set and when clear (null: nothing printed).
struct BitName {
    int bit;
    const char* set;
    const char* clear;
};

// N comes from the table, so a row can be added without touching the calls. tolvStatus1 with value
// 2 prints "noloadbal master ": bit 0 is clear, bit 1 set.
template <size_t N>
void Bits(int stream, const char* title, unsigned value, const BitName (&names)[N]) {
    xprintf(stream, "%s", title);
    for (const BitName& name : names) {
        const char* text = (value >> name.bit) & 1 ? name.set : name.clear;
        if (text)
            xprintf(stream, "%s", text);
    }
    xprintf(stream, "\n");
}

const BitName vornStatus[] = {{0, "PSON ", nullptr}, {1, "ACOK ", nullptr}, {2, "FAIL ", nullptr}};

const BitName tolvStatus1[] = {{0, "loadbal ", "noloadbal "}, {1, "master ", "slave "}};

// A set bit reports the unfavourable state, so the value 0 prints the whole list of good states.
// Ten bits are used, more than one byte holds.
const BitName tolvStatus2[] = {
    {0, "noredmavrok ", "redmavrok "},
    {1, "noredvorn ", "redvorn "},
    {2, "noredbus ", "redbus "},
    {3, "noredbreaker ", "redbreaker "},
    {4, "noredpowersub ", "redpowersub "},
    {5, "nobalpowersuba ", "balpowersuba "},
    {6, "nobalpowersubb ", "balpowersubb "},
    {7, "misconfpowersub ", "okpowersub "},
    {8, "noloadshare ", "loadshare "},
    {9, "unkpowconsump ", "okpowconsump "},
};

// Bit k stands for fuse k + 1 and is set for KO: 0x05 prints fuses 1 and 3 as KO and the rest as
// OK.
const BitName fuses[] = {
    {0, "1(KO) ", "1(OK) "}, {1, "2(KO) ", "2(OK) "}, {2, "3(KO) ", "3(OK) "}, {3, "4(KO) ", "4(OK) "},
    {4, "5(KO) ", "5(OK) "}, {5, "6(KO) ", "6(OK) "}, {6, "7(KO) ", "7(OK) "}, {7, "8(KO) ", "8(OK) "},
};

const BitName networkFuses[] = {{0, "A(KO) ", "A(OK) "}, {1, "B(KO) ", "B(OK) "}};

const BitName slotTypes[] = {{0, "A(Active) ", "A(Passive) "}, {1, "B(Active) ", "B(Passive) "}};

// The sense differs between rows: bits 3 and 4 are set for a working fan, while the other rows
// name an absent part when set. Bit 2 has no row and is not shown.
const BitName frisselStatus[] = {
    {0, "RJ45-10absent ", "RJ45-10present "},
    {1, "RJ45-6absent ", "RJ45-6present "},
    {3, "fan1ok ", "fan1failed "},
    {4, "fan2ok ", "fan2failed "},
    {5, "fan1absent ", "fan1present "},
    {6, "fan2absent ", "fan2present "},
};

// Unlike in frisselStatus, the fan bits (5 and 11) are set for a failed fan, so the two tables
// cannot stand in for each other. Bits 2, 12 and 13 have no row and are not shown.
const BitName pandrelStatus[] = {
    {0, "switchpassedpost ", "switchfailedpost "},
    {1, "switchprocessorfault ", "switchprocessorok "},
    {3, "powerok ", "powerfault "},
    {4, "overcurrent ", nullptr},
    {5, "fan1failed ", "fan1ok "},
    {6, "overheat(75C) ", nullptr},
    {7, "overheat(80C) ", nullptr},
    {8, "reqpoweron ", nullptr},
    {9, "vrmdisable ", "vrmenabled "},
    {10, "greltinstalled ", "greltmissing "},
    {11, "fan2failed ", "fan2ok "},
    {14, "nomainpowermgmt ", "mainpowermgmt "},
    {15, "fullpowerdenied ", "fullpowergranted "},
};

// The failure bits 8 to 19 of an error's magnitude.
const char* const reasonNames[] = {
    "transaction_timeout",
    "transaction_nodata",
    "semaphore",
    "service_no_handshake",
    "alert_removal",
    "no_sequence_number",
    "overload",
    "checksum",
    "key",
    "unused",
    "unused",
    "unused",
};

const int switchFrissel = 1;
const int switchPandrel = 2;

// Joins a 24-bit number stored as its low byte and the 16 bits above it: low 0x10 and high 2 give
// 16 + 512 = 528.
long Current(uint8_t low, uint16_t high) { return long(low) + long(high) * 256; }

}  // namespace

int set_cached_health(int x) {
    int previous = cached_health;
    cached_health = x;
    return previous;
}

int copy_response(uint8_t* dst, int n, int len, const uint8_t* answer) {
    if (n < 1 || n > 3 || !answer)
        return 0;
    // A non-zero completion code comes back negated and `dst` stays untouched: 0xC1 returns -193,
    // whose low byte print_error_code shows as c1.
    if (answer[6] != 0)
        return -int(answer[6]);
    // With a null `dst` the call still checks the completion code. The length is also limited to
    // what an answer buffer can hold behind its 7-byte head.
    if (dst && len > 0)
        memcpy(dst, answer + answerHead, size_t(std::min(len, IPMB_MAX_LENGTH - answerHead)));
    return 0;
}

int get_nocached_component(int response_len, uint8_t* response, int component, int n, const uint16_t* addr, int index) {
    if (!response || !addr)
        return WithBit(0);
    uint8_t data[] = {uint8_t(component), uint8_t(index & 0xFF), uint8_t((index >> 8) & 0xFF)};
    if (Debug(TZKCI_DEBUG_HEALTH))
        xprintf(2, "*****nocached get_component trans_ex %2.2x %2.2x %2.2x %2.2x %2.2x\n", netFnOem, cmdRead, data[0],
                data[1], data[2]);
    return Read(response_len, response, n, addr, cmdRead, data, sizeof data);
}

int get_cached_component(int response_len, uint8_t* response, int component, int n, const uint16_t* addr, int index) {
    if (!response || !addr)
        return WithBit(0);
    if (OwnChassis(n, addr))
        return get_nocached_component(response_len, response, component, n, addr, index);
    uint16_t target, icmb;
    CachedTarget(n, addr, target, icmb);
    // Two byte orders in one request: ICMB 0x1234 goes out as 12 34, index 5 as 05 00.
    uint8_t data[] = {uint8_t(component), uint8_t(icmb >> 8), uint8_t(icmb & 0xFF), uint8_t(index & 0xFF),
                      uint8_t((index >> 8) & 0xFF)};
    if (Debug(TZKCI_DEBUG_HEALTH))
        xprintf(2, "*****cached get_component trans_ex %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x %2.2x\n", netFnOem,
                cmdRemoteCopy, data[0], data[1], data[2], data[3], data[4]);
    return Read(response_len, response, 1, &target, cmdRemoteCopy, data, sizeof data);
}

int get_component(int response_len, uint8_t* response, int component, int n, const uint16_t* addr, int index) {
    // Only blades are looked up in the local controller's copy; other components are read
    // directly, whatever cached_health says.
    if (component == RACK_COMPONENT_BLADE && cached_health)
        return get_cached_component(response_len, response, component, n, addr, index);
    return get_nocached_component(response_len, response, component, n, addr, index);
}

int get_rack(rack* rack) {
    if (!rack)
        return WithBit(0);
    const uint16_t controller[] = {localController};
    rack->size = 0;
    memset(rack->chassis, 0, sizeof rack->chassis);
    for (int i = 0; i < RACK_MAX_CHASSIS; ++i) {
        rack_component& entry = rack->chassis[i];
        if (Debug(TZKCI_DEBUG_HEALTH))
            xprintf(2, "get rack component %d\n", i);
        // One entry comes from two requests, each filling half of the record's bytes, so
        // rack_component must keep the chassis part and the serial part equal in size and in this
        // order.
        const int half = int(sizeof entry) / 2;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&entry);
        // The first index that cannot be read ends the list; size then counts the entries before
        // it.
        if (get_component(half, bytes, RACK_COMPONENT_CHASSIS, 1, controller, i) != 0)
            break;
        // The result is not checked: an entry whose serial half cannot be read still counts, with
        // that half left zero.
        get_component(half, bytes + half, RACK_COMPONENT_SERIAL, 1, controller, i);
        // Converted before anything compares them, as the sort and the address stored in shared
        // memory use host order.
        entry.icmb = FromWire(entry.icmb);
        entry.next = FromWire(entry.next);
        entry.prev = FromWire(entry.prev);
        if (Debug(TZKCI_DEBUG_HEALTH))
            xprintf(2, "Found chassis: ICMB %04X, Next %04X, Prev %04X\n", entry.icmb, entry.next, entry.prev);
        rack->size = i + 1;
    }
    // The controller lists its own chassis first.
    if (rack->size > 0 && shm)
        __atomic_store_n(&shm->fromIcmb, rack->chassis[0].icmb, __ATOMIC_RELEASE);

    Trace("sorting...\n");
    // Puts the chassis in chain order by selection. The head is the entry with prev 0; each later
    // place takes the entry whose prev is the ICMB address just placed. With (icmb 2, prev 1) and
    // (icmb 1, prev 0), the second is swapped to the front, `wanted` becomes 1 and the other
    // follows. The own address is stored before this, because a swap may move entry 0.
    uint16_t wanted = 0;
    for (int i = 0; i < rack->size; ++i) {
        if (Debug(TZKCI_DEBUG_HEALTH))
            xprintf(2, "Looking for ICMB %4.4x as prev\n", wanted);
        // Entries below i are already placed, so the search starts at i, and even links that form
        // a loop cannot keep the sort running.
        int found = i;
        while (found < rack->size && rack->chassis[found].prev != wanted)
            ++found;
        // When no entry continues the chain, those from i on keep their present order and the
        // result is still 0.
        if (found == rack->size) {
            Error("Not found !\n");
            break;
        }
        if (found != i) {
            if (Debug(TZKCI_DEBUG_HEALTH))
                xprintf(2, "swapping index %d and %d\n", i, found);
            std::swap(rack->chassis[i], rack->chassis[found]);
        }
        wanted = rack->chassis[i].icmb;
    }

    Trace("sanity next check...\n");
    // Checks the links in the other direction: each next must name the chassis that follows. A
    // mismatch is only traced and changes neither the order nor the result.
    for (int i = 1; i < rack->size; ++i) {
        if (Debug(TZKCI_DEBUG_HEALTH)) {
            xprintf(2, "index %d current icmb %4.4x\n", i, rack->chassis[i].icmb);
            xprintf(2, "index %d next icmb %4.4x\n", i - 1, rack->chassis[i - 1].next);
        }
        if (rack->chassis[i].icmb != rack->chassis[i - 1].next) {
            Error("Mismatch !\n");
            break;
        }
    }
    Trace("exiting ipmb_get_rack() successfully\n");
    // Also reached when no chassis could be read, so size is what tells a caller whether there is
    // anything in the rack.
    return 0;
}

int get_chassis(chassis* chassis, int n, const uint16_t* addr) {
    if (!chassis)
        return WithBit(0);
    chassis->size = 0;
    memset(chassis->blade, 0, sizeof chassis->blade);
    int result = 0;
    for (int i = 0; i < CHASSIS_MAX_BLADES; ++i) {
        if (Debug(TZKCI_DEBUG_HEALTH))
            xprintf(2, "get chassis component %d\n", i);
        result = get_component(int(sizeof chassis->blade[i]), reinterpret_cast<uint8_t*>(&chassis->blade[i]),
                               RACK_COMPONENT_BLADE, n, addr, i);
        if (result != 0)
            break;
        chassis->size = i + 1;
    }
    // A failure is reported only if it hit index 0; after at least one blade it is taken as the
    // end of the list.
    return chassis->size > 0 ? 0 : WithBit(result);
}

// One health record read whole: its bytes cleared, then read.
template <typename Health>
int ReadHealth(Health* health, int n, const uint16_t* addr, int productId, int index) {
    if (!health)
        return WithBit(0);
    // Leaves zeros where a short answer ends or the read fails, instead of bytes from an earlier
    // read.
    memset(&health->response, 0, sizeof health->response);
    int result = get_health(int(sizeof health->response), reinterpret_cast<uint8_t*>(&health->response), n, addr,
                            productId, index);
    // A completion code comes up from copy_response without the health bit, so the result passes
    // through WithBit here.
    return result == 0 ? 0 : WithBit(result);
}

int get_vorn_health(vorn_health* health, int n, const uint16_t* addr, int index) {
    if (!health)
        return WithBit(0);
    memset(&health->response, 0, sizeof health->response);
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&health->response);
    // The record takes two requests: for index 2, the first fetches bytes 0 to 11 with index 2,
    // the second the bytes from 12 on with index 0x82. If the first fails, the second is not sent;
    // if the second fails, its error is returned although the first 12 bytes are already filled.
    int result = get_health(vornFirstPart, bytes, n, addr, productPower, index);
    if (result == 0)
        result = get_health(int(sizeof health->response) - vornFirstPart, bytes + vornFirstPart, n, addr, productPower,
                            index | vornSecondPart);
    return result == 0 ? 0 : WithBit(result);
}

int get_quabb_health(quabb_health* health, int n, const uint16_t* addr) {
    return ReadHealth(health, n, addr, productNetwork, 0);
}

int get_switch_health(switch_health* health, int n, const uint16_t* addr, int index) {
    // Index 0 addresses the Quabb under the same product id, so switches start at 1.
    return ReadHealth(health, n, addr, productNetwork, index);
}

int get_tolv_health(tolv_health* health, int n, const uint16_t* addr) {
    return ReadHealth(health, n, addr, productPower, 0);
}

// Either pointer may be null. The result is 0 in every case; without shared memory both addresses
// read as 0.
int whoami(uint16_t* icmb, uint8_t* sa) {
    if (icmb)
        *icmb = OwnIcmb();
    if (sa)
        *sa = shm ? __atomic_load_n(&shm->fromSa, __ATOMIC_ACQUIRE) : 0;
    return 0;
}

void print_rack(int stream, const rack* rack) {
    if (!rack)
        return;
    int size = std::max(0, std::min(int(rack->size), RACK_MAX_CHASSIS));
    for (int i = 0; i < size; ++i) {
        const rack_component& entry = rack->chassis[i];
        xprintf(stream, "%d. Rack Component:\n%s", i, separator);
        Value(stream, "Record Id:\n", entry.record_id);
        Value(stream, "Manufacturer ID:\n", entry.manufacturer_id);
        xprintf(stream, "product ID:\n\t\t\t\t\t%4.4x\n", entry.product_id);
        // All 16 characters may be used: no NUL to stop at.
        xprintf(stream, "Serial Number:\n\t\t\t\t\t%.*s\n", int(sizeof entry.serial_number), entry.serial_number);
        Revision(stream, "Chassis Controller FW revision:\n", entry.fw_major, entry.fw_minor);
        Value(stream, "Power Zone:\n", entry.power_zone);
        xprintf(stream, "ICMB (prev, this, next):\n\t\t\t\t\t(%4.4x, %4.4x, %4.4x)\n", entry.prev, entry.icmb,
                entry.next);
    }
}

void print_chassis(int stream, const chassis* chassis) {
    if (!chassis)
        return;
    int size = std::max(0, std::min(int(chassis->size), CHASSIS_MAX_BLADES));
    for (int i = 0; i < size; ++i) {
        xprintf(stream, "%d. Chassis Component:\n%s", i, separator);
        Value(stream, "Manufacturer ID:\n", chassis->blade[i].manufacturer_id);
        xprintf(stream, "product ID:\n\t\t\t\t\t%4.4x\n", chassis->blade[i].product_id);
    }
}

void print_vorn_health(int stream, const vorn_health* health) {
    if (!health)
        return;
    const vorn_response& r = health->response;
    Value(stream, "Control Register:\n", r.ctrl_stat_reg);
    Value(stream, "Actual Output Current:\n", Current(r.act_output_curr_lo, r.act_output_curr_hi));
    Value(stream, "Max Output Current:\n", Current(r.max_output_curr_lo, r.max_output_curr_hi));
    Value(stream, "Min Output Current:\n", Current(r.min_output_curr_lo, r.min_output_curr_hi));
    Value(stream, "Line Voltage:\n", r.line_voltage);
    Revision(stream, "Vorn FW revision:\n", r.fw_major, r.fw_minor);
    xprintf(stream, "Input Temp (curr, thresh, fail):\n\t\t\t\t\t(%d, %d, %d)\n", r.curr_temp_input,
            r.thresh_temp_input, r.fail_temp_input);
    xprintf(stream, "Output Temp (curr, thresh, fail):\n\t\t\t\t\t(%d, %d, %d)\n", r.curr_temp_output,
            r.thresh_temp_output, r.fail_temp_output);
    Bits(stream, "Status:\n", r.bit_bucket, vornStatus);
}

void print_tolv_health(int stream, const tolv_health* health) {
    if (!health)
        return;
    const tolv_response& r = health->response;
    Value(stream, "Current Temp:\n", r.curr_temp);
    Value(stream, "Temp A:\n", r.a_temp);
    Value(stream, "Temp B:\n", r.b_temp);
    Bits(stream, "Status 1:\n", r.bit_bucket, tolvStatus1);
    Bits(stream, "Status 2:\n", r.redundancy_bucket, tolvStatus2);
}

void print_quabb_health(int stream, const quabb_health* health) {
    if (!health)
        return;
    const quabb_response& r = health->response;
    Value(stream, "Current Temp:\n", r.curr_temp);
    Value(stream, "Volt A:\n", r.a_voltage);
    Value(stream, "Volt B:\n", r.b_voltage);
    Bits(stream, "Fuse Status A:\n", r.a_fuse_status, fuses);
    Bits(stream, "Fuse Status B:\n", r.b_fuse_status, fuses);
    Bits(stream, "Network Fuse Status A:\n", r.a_net_fuse_status, networkFuses);
    Bits(stream, "Network Fuse Status B:\n", r.b_net_fuse_status, networkFuses);
    Bits(stream, "Network Slot Type:\n", r.net_slot_type, slotTypes);
}

void print_switch_health(int stream, const switch_health* health) {
    if (!health)
        return;
    const switch_response& r = health->response;
    // The product id in the answer decides what the bits mean: bit 1 set is an absent RJ45-6 on a
    // Frissel but a processor fault on a Pandrel. Another id, such as the 0 of a cleared record,
    // prints nothing.
    if (r.product_id == switchFrissel) {
        xprintf(stream, "Switch:\n\t\t\t\t\tFrissel\n");
        Bits(stream, "Status:\n", r.bit_bucket, frisselStatus);
    } else if (r.product_id == switchPandrel) {
        xprintf(stream, "Switch:\n\t\t\t\t\tPandrel\n");
        Bits(stream, "Status:\n", r.bit_bucket, pandrelStatus);
    }
}

void print_device(int stream, const device_info* device) {
    if (!device)
        return;
    const device_id& id = device->id;
    Value(stream, "Id:\n", id.id);
    Value(stream, "rev:\n", id.rev);
    Revision(stream, "fw:\n", id.fw_rev_maj, id.fw_rev_min);
    xprintf(stream, "IPMI:\n\t\t\t\t\t%d (dev support %2.2x)\n", id.ipmi_vers, id.ipmi_dev_support);
    // Joined from a high part and the low 16 bits: high 1 and low 2 give 65538.
    Value(stream, "Manufacturer ID:\n", long(id.man_id_hi) * 65536 + id.man_id_lo);
    Value(stream, "Product ID:\n", long(id.prod_id_hi) * 65536 + id.prod_id_lo);
}

void print_error_code(int stream, int code) {
    // Codes of either sign are accepted. The magnitude holds the completion code in its low byte
    // and the reasons above it: -0x1C1 prints c1 and transaction_timeout.
    long magnitude = code < 0 ? -long(code) : long(code);
    if (magnitude == 0) {
        xprintf(stream, "OK.\n");
        return;
    }
    if (magnitude == 0x7FFFFFFF) {
        xprintf(stream, "General Error.\n");
        return;
    }
    xprintf(stream, "Return code: %2.2lx Reason bits: ", magnitude & 0xFF);
    for (int bit = 8; bit <= 19; ++bit)
        if ((magnitude >> bit) & 1)
            xprintf(stream, "%s", reasonNames[bit - 8]);
    xprintf(stream, "\n\n");
}
