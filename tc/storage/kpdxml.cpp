/*
 * Defines the component's XML names once, so that code writing a name and code looking it up share
 * one spelling. The header must be included here: its extern declarations give these const
 * pointers external linkage, and without them the pointers would be private to this source and
 * other sources would fail to link.
 */
#include "tc/storage/kpdxml.h"

namespace kpdxml {
const char* const kpdserialDevice = "kpdserialDevice";
// This and commPort are prefixes: SerialFactory::Discovery appends a number counted from 1, as in
// digiPort1.
const char* const digiPort = "digiPort";
const char* const commPort = "commPort";
const char* const baseAddress = "baseAddress";
const char* const baseIRQ = "baseIRQ";
const char* const KpdBaseTest = "KpdBaseTest";
const char* const kpdfwTest = "kpdfwTest";
const char* const uidtestprompt = "uidtestprompt";
const char* const fwRev = "fwRev";
const char* const ch = "ch";
const char* const digits = "digits";
const char* const configCode = "configCode";
const char* const verSerialNumber = "verSerialNumber";
const char* const fileName = "fileName";
const char* const dimmQuantity = "dimmQuantity";
const char* const KpdVerDriveMapTest = "KpdVerDriveMapTest";
const char* const KpdReadSNTest = "KpdReadSNTest";
const char* const KpdWriteSNTest = "KpdWriteSNTest";
const char* const KpdReadWWNTest = "KpdReadWWNTest";
const char* const KpdWriteWWNTest = "KpdWriteWWNTest";
const char* const KpdVerCacheSizeTest = "KpdVerCacheSizeTest";
const char* const KpdTestPowerSupplies = "KpdTestPowerSupplies";
const char* const KpdFRUFanSpeeds = "KpdFRUFanSpeeds";
const char* const KpdIclConnectivityTest = "KpdIclConnectivityTest";
const char* const secPort = "secPort";
}  // namespace kpdxml
