// Names of the inspection component's own XML vocabulary: its processor
// device, the properties it adds to it and the name prefix of the PCI
// functions of its PCI summary.
#pragma once

namespace scanxml {
extern const char* const CPU;
extern const char* const cpu;
extern const char* const cores;
extern const char* const threads;
extern const char* const PCIDevice;
}  // namespace scanxml
