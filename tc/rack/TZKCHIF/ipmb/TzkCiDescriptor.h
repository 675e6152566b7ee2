// The head of every item of the rack-information cache: its type, its size
// (head included) and the time of its last fetch.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ComponentType {
    XUnknown = 0,
    Rack = 1,
    Chassis = 2,
    VornHealth = 3,
    TolvHealth = 4,
    QuabbHealth = 5,
    SwitchHealth = 6,
    ProductArea = 7,
    ChassisArea = 8,
    BoardArea = 9,
    MultiArea = 10,
    SramInfo = 11,
    IdInfo = 12,
} ComponentType;

#pragma pack(push, 1)

// `access`: seconds since the epoch of the last fetch; on a request, the
// caller's maximum age in seconds.
typedef struct descriptor {
    int32_t type;
    int32_t size;
    int32_t access;
} descriptor;

#pragma pack(pop)

#ifdef __cplusplus
}

static_assert(sizeof(descriptor) == 12, "the head of a cached item");
#endif
