// Names of the storage-controller component's own XML vocabulary: its device
// class, the names it gives its devices, the properties its serial ports
// report, the names of its tests and of their parameters.
#pragma once

namespace kpdxml {
extern const char* const kpdserialDevice;
extern const char* const digiPort;
extern const char* const commPort;
extern const char* const baseAddress;
extern const char* const baseIRQ;
extern const char* const KpdBaseTest;
extern const char* const kpdfwTest;
extern const char* const uidtestprompt;
extern const char* const fwRev;
extern const char* const ch;
extern const char* const digits;
extern const char* const configCode;
extern const char* const verSerialNumber;
extern const char* const fileName;
extern const char* const dimmQuantity;
extern const char* const KpdVerDriveMapTest;
extern const char* const KpdReadSNTest;
extern const char* const KpdWriteSNTest;
extern const char* const KpdReadWWNTest;
extern const char* const KpdWriteWWNTest;
extern const char* const KpdVerCacheSizeTest;
extern const char* const KpdTestPowerSupplies;
extern const char* const KpdFRUFanSpeeds;
extern const char* const KpdIclConnectivityTest;
extern const char* const secPort;
}  // namespace kpdxml
