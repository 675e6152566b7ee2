// The parallel-port component's names; each text is its constant's name.
#include "tc/parallel/parxml.h"

namespace parxml {
// Defines the one shared copy of each name; a const pointer has internal linkage by default, so
// the header's extern declarations must be included here for other sources to link to them.
const char* const lpt = "lpt";
const char* const parallelDevice = "parallelDevice";
const char* const baseAddress = "baseAddress";
const char* const irq = "irq";
const char* const dma = "dma";
const char* const ctrlRegTest = "ctrlRegTest";
const char* const dataRegTest = "dataRegTest";
const char* const loopbackTest = "loopbackTest";
const char* const modesTest = "modesTest";
const char* const linesTest = "linesTest";
const char* const standard = "standard";
const char* const extended = "extended";
const char* const enhanced = "enhanced";
}  // namespace parxml
