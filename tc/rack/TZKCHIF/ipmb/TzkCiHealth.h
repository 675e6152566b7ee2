// The rack's chassis chain, a chassis's blades and the health of the rack's
// power and network components, read from the chassis controllers (OEM
// netFn 0x30), with their printers.
#pragma once

#include "tc/rack/TZKCHIF/ipmb/TzkCiDescriptor.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiIpmb.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RACK_MAX_CHASSIS 8
#define CHASSIS_MAX_BLADES 8

// Component numbers of the direct read (command 4).
#define RACK_COMPONENT_CHASSIS 1
#define RACK_COMPONENT_BLADE 2
#define RACK_COMPONENT_SERIAL 4

#pragma pack(push, 1)

// One chassis of the chain; `icmb`, `prev` and `next` arrive high byte first
// and are kept in host order once read. `serial_number` need not end in NUL.
typedef struct rack_component {
    uint16_t record_id;
    uint8_t manufacturer_id;
    uint16_t pad;
    uint16_t product_id;
    uint16_t icmb;
    uint16_t prev;
    uint16_t next;
    uint8_t fw_major;
    uint8_t fw_minor;
    uint8_t power_zone;
    char serial_number[16];
} rack_component;

// One blade.
typedef struct chassis_component {
    uint8_t manufacturer_id;
    uint16_t pad;
    uint16_t product_id;
} chassis_component;

// Currents are a low byte and a 16-bit high part: low + high * 256.
typedef struct vorn_response {
    uint8_t ctrl_stat_reg;
    uint8_t act_output_curr_lo;
    uint16_t act_output_curr_hi;
    uint8_t max_output_curr_lo;
    uint16_t max_output_curr_hi;
    uint8_t min_output_curr_lo;
    uint16_t min_output_curr_hi;
    uint16_t line_voltage;
    uint8_t curr_temp_input;
    uint8_t thresh_temp_input;
    uint8_t fail_temp_input;
    uint8_t curr_temp_output;
    uint8_t thresh_temp_output;
    uint8_t fail_temp_output;
    uint8_t bit_bucket;
    uint8_t fw_major;
    uint8_t fw_minor;
} vorn_response;

typedef struct tolv_response {
    uint8_t curr_temp;
    uint8_t a_temp;
    uint8_t b_temp;
    uint8_t bit_bucket;
    uint16_t redundancy_bucket;
} tolv_response;

typedef struct quabb_response {
    uint8_t curr_temp;
    uint8_t a_voltage;
    uint8_t b_voltage;
    uint8_t a_fuse_status;
    uint8_t b_fuse_status;
    uint8_t a_net_fuse_status;
    uint8_t b_net_fuse_status;
    uint8_t net_slot_type;
} quabb_response;

// product_id 1 Frissel, 2 Pandrel.
typedef struct switch_response {
    uint8_t product_id;
    uint16_t bit_bucket;
} switch_response;

// The Get Device ID answer as stored.
typedef struct device_id {
    uint8_t id;
    uint8_t rev;
    uint8_t fw_rev_maj;
    uint8_t fw_rev_min;
    uint8_t ipmi_vers;
    uint8_t ipmi_dev_support;
    uint16_t man_id_lo;
    uint8_t man_id_hi;
    uint16_t prod_id_lo;
    uint8_t prod_id_hi;
} device_id;

// The result records: a descriptor, then the data.
typedef struct rack {
    descriptor desc;
    int32_t size;
    rack_component chassis[RACK_MAX_CHASSIS];
} rack;

typedef struct chassis {
    descriptor desc;
    int32_t size;
    chassis_component blade[CHASSIS_MAX_BLADES];
} chassis;

typedef struct vorn_health {
    descriptor desc;
    vorn_response response;
} vorn_health;

typedef struct tolv_health {
    descriptor desc;
    tolv_response response;
} tolv_health;

typedef struct quabb_health {
    descriptor desc;
    quabb_response response;
} quabb_health;

typedef struct switch_health {
    descriptor desc;
    switch_response response;
} switch_health;

typedef struct device_info {
    descriptor desc;
    device_id id;
} device_info;

#pragma pack(pop)

// An error passed up by a module: the negation of its magnitude with the
// module's failure bit.
static inline int tzkci_with_bit(int result, int bit) {
    long magnitude = result < 0 ? -(long)result : (long)result;
    return -(int)((magnitude | bit) & 0x7FFFFFFF);
}

// The data bytes of an answer of `answer_length` bytes to a request sent to
// (n, addr): the answer's head (7 bytes) and closing checksum aside, and for
// a request carried past the local controller also the checksum of the Get
// Message answer that brought it.
static inline int tzkci_answer_data_length(int answer_length, int n, const uint16_t* addr) {
    int target = addr && n >= 1 ? (addr[0] & 0xFF) : 0;
    int carried = target != 0 && (!shm || target != shm->fromSa);
    int length = answer_length - 8 - carried;
    return length > 0 ? length : 0;
}

// Blade reads of remote chassis go to the local controller's copy while set
// (default 1); returns the previous value.
TZKCI_API int set_cached_health(int x);

// One component record (component 1 chassis, 16 bytes; 2 blade, 5 bytes;
// 4 chassis serial number, 16 bytes) into `response`; `response_len` is cut
// to what the answer holds. 0 or a negative error.
TZKCI_API int get_component(int response_len, uint8_t* response, int component, int n, const uint16_t* addr, int index);
TZKCI_API int get_nocached_component(int response_len, uint8_t* response, int component, int n, const uint16_t* addr,
                                     int index);
TZKCI_API int get_cached_component(int response_len, uint8_t* response, int component, int n, const uint16_t* addr,
                                   int index);
// For n 1 to 3: the negated completion code (byte 6) when not 0, else `len`
// bytes from byte 7 into dst and 0. Any other n copies nothing and gives 0.
TZKCI_API int copy_response(uint8_t* dst, int n, int len, const uint8_t* answer);

TZKCI_API int get_rack(rack* rack);
TZKCI_API int get_chassis(chassis* chassis, int n, const uint16_t* addr);
TZKCI_API int get_vorn_health(vorn_health* health, int n, const uint16_t* addr, int index);
TZKCI_API int get_quabb_health(quabb_health* health, int n, const uint16_t* addr);
TZKCI_API int get_switch_health(switch_health* health, int n, const uint16_t* addr, int index);
TZKCI_API int get_tolv_health(tolv_health* health, int n, const uint16_t* addr);

TZKCI_API void print_rack(int stream, const rack* rack);
TZKCI_API void print_chassis(int stream, const chassis* chassis);
TZKCI_API void print_vorn_health(int stream, const vorn_health* health);
TZKCI_API void print_tolv_health(int stream, const tolv_health* health);
TZKCI_API void print_quabb_health(int stream, const quabb_health* health);
TZKCI_API void print_switch_health(int stream, const switch_health* health);
TZKCI_API void print_device(int stream, const device_info* device);
TZKCI_API void print_error_code(int stream, int code);

// The own ICMB address and requester address.
TZKCI_API int whoami(uint16_t* icmb, uint8_t* sa);

#ifdef __cplusplus
}

static_assert(sizeof(rack_component) == 32, "a chassis of the chain");
static_assert(sizeof(chassis_component) == 5, "a blade");
static_assert(sizeof(vorn_response) == 21, "Vorn health");
static_assert(sizeof(tolv_response) == 6, "Tolv health");
static_assert(sizeof(quabb_response) == 8, "Quabb health");
static_assert(sizeof(switch_response) == 3, "switch health");
static_assert(sizeof(device_id) == 12, "device id");
static_assert(sizeof(rack) == 272, "rack item");
static_assert(sizeof(chassis) == 56, "chassis item");
static_assert(sizeof(vorn_health) == 33, "Vorn health item");
static_assert(sizeof(tolv_health) == 18, "Tolv health item");
static_assert(sizeof(quabb_health) == 20, "Quabb health item");
static_assert(sizeof(switch_health) == 15, "switch health item");
static_assert(sizeof(device_info) == 24, "device id item");
#endif
