// The stress component's names.
#include "tc/stress/stressxml.h"

namespace stressxml {

// Holds the one definition of each name; the extern declarations in the included header give these
// const pointers external linkage, which they would otherwise lack.
const char* const bezierTest = "BezierTest";
const char* const databaseTest = "DatabaseTest";
const char* const mesiTest = "MesiTest";
const char* const memoryTest = "MemoryTest";
const char* const threadAllocation = "ThreadAllocation";
const char* const memSize = "MemSize";
const char* const time = "time";
const char* const stress = "STRESS";

}  // namespace stressxml
