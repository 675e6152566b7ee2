// The port modes that SetParallelPortMode takes and their register bits.
#include "tc/parallel/VendorControllers.h"

ParallelMode ParallelModeOf(int mode) {
    switch (mode) {
    case 1: return ParallelMode::EPP;
    case 2: return ParallelMode::ECP;
    default: return ParallelMode::SPP;
    }
}

unsigned char LowModeBits(ParallelMode mode) {
    switch (mode) {
    case ParallelMode::EPP: return 0x01;
    case ParallelMode::ECP: return 0x03;
    default: return 0x00;
    }
}
