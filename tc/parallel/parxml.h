// Names of the parallel-port component's own XML vocabulary: its device,
// the device's properties, its tests and their parameters.
#pragma once

namespace parxml {
extern const char* const lpt;
extern const char* const parallelDevice;
extern const char* const baseAddress;
extern const char* const irq;
extern const char* const dma;
extern const char* const ctrlRegTest;
extern const char* const dataRegTest;
extern const char* const loopbackTest;
extern const char* const modesTest;
extern const char* const linesTest;
extern const char* const standard;
extern const char* const extended;
extern const char* const enhanced;
}  // namespace parxml
