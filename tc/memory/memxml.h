// Names of the memory component's own XML vocabulary: its device class and
// the properties and structures its devices report.
#pragma once

namespace memxml {
extern const char* const memoryDevice;
extern const char* const eccStatus;
extern const char* const paeStatus;
extern const char* const dualChannelStatus;
extern const char* const systemBoard;
extern const char* const card;
extern const char* const totalMemoryPropName;
extern const char* const totalMemoryPropCaption;
extern const char* const componentFile;
// Test parameters.
extern const char* const startAddress;
extern const char* const endAddress;
extern const char* const stepStart;
extern const char* const stepEnd;
extern const char* const skip;
extern const char* const seed;
extern const char* const invertData;
// Test names.
extern const char* const addressTest;
extern const char* const walkTest;
extern const char* const noiseTest;
extern const char* const marchTest;
extern const char* const randomAddressTest;
extern const char* const cacheTest;
extern const char* const readTest;
extern const char* const eccTest;
extern const char* const cartridgeLedTest;
extern const char* const dimmLedTest;
extern const char* const randomLedTest;
}  // namespace memxml
