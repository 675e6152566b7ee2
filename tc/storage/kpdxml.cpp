#include "kpdxml.h"

namespace kpdxml {
const char* const kpdserialDevice = "kpdserialDevice";
const char* const digiPort = "digiPort";
const char* const commPort = "commPort";
const char* const baseAddress = "baseAddress";
const char* const baseIRQ = "baseIRQ";
const char* const KpdBaseTest = "KpdBaseTest";
const char* const kpdfwTest = "kpdfwTest";
}  // namespace kpdxml
