// What the FRU files share among themselves: the debug switch, the fixed
// header size of each info area, the blank of each field mode and the
// resolution of a field reference.
#pragma once

#include "tc/rack/TZKCHIF/ipmb/TzkCiFru.h"

namespace fru {

inline bool Debug() { return (__atomic_load_n(&tzkci_debug_mask, __ATOMIC_RELAXED) & TZKCI_DEBUG_FRU) != 0; }
inline bool DebugErrors() { return (__atomic_load_n(&tzkci_debug_mask, __ATOMIC_RELAXED) & TZKCI_DEBUG_ERRORS) != 0; }

// The FRU bit added to an error passed up from the transport.
inline int WithFruBit(int error) { return error < 0 ? -((-error) | TZKCI_ERR_FRU) : error; }

// Bytes of the fixed area header in front of an info area's fields (0 for
// an index that names no info area).
inline int InfoHeaderSize(int index) {
    switch (index) {
    case FRU_INDEX_CHASSIS:
    case FRU_INDEX_PRODUCT: return 3;
    case FRU_INDEX_BOARD: return 6;
    default: return 0;
    }
}

// An area's size from its length byte: 8-byte units, 0 meaning 256.
inline int AreaSize(uint8_t lengthByte) { return lengthByte ? lengthByte * 8 : FRU_AREA_SIZE; }

inline int RoundUp8(int value) { return (value + 7) & ~7; }

// The data a reference names inside the 256-byte image at base, and how
// many bytes of the image lie from there on; null for an empty or stray one.
inline const uint8_t* Resolve(uint32_t reference, const void* base, int* room) {
    if (!reference || reference >= FRU_AREA_SIZE || !base)
        return nullptr;
    *room = FRU_AREA_SIZE - int(reference);
    return static_cast<const uint8_t*>(_real_ptr_ex(reference, base));
}

const int recordHeaderSize = 5;

}  // namespace fru
