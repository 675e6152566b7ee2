// The stress component's names: its tests, their parameters and the class
// of its device.
#pragma once

namespace stressxml {

extern const char* const bezierTest;
extern const char* const databaseTest;
extern const char* const mesiTest;
extern const char* const memoryTest;
extern const char* const threadAllocation;
extern const char* const memSize;
extern const char* const time;
extern const char* const stress;

}  // namespace stressxml
