/*
 * Gives the names declared in the header their one definition; the text may be spelled differently
 * from its constant, as with xemu3 and "XEMU3", so compare the text itself.
 */
#include "tc/video/mousexml.h"

namespace mousexml {
const char* const mouse = "mouse";
const char* const mouseDevice = "mouseDevice";
const char* const pointerTest = "pointerTest";
const char* const irq = "irq";
const char* const xemu3 = "XEMU3";
const char* const device = "device";
const char* const mouseType = "Mousetype";
const char* const xMouseType = "XMousetype";
const char* const baudRate = "BaudRate";
const char* const sampleRate = "SampleRate";
const char* const resolution = "Resolution";
const char* const emulate3Timeout = "Emulate3Timeout";
}  // namespace mousexml
