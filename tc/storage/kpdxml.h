// Names of the storage-controller component's own XML vocabulary: its device
// class, the names it gives its devices, the properties its serial ports
// report and the names of its tests.
#pragma once

namespace kpdxml {
extern const char* const kpdserialDevice;
extern const char* const digiPort;
extern const char* const commPort;
extern const char* const baseAddress;
extern const char* const baseIRQ;
extern const char* const KpdBaseTest;
extern const char* const kpdfwTest;
}  // namespace kpdxml
