// Names of the pointing device's XML vocabulary: its class, its test and the
// properties of its settings.
#pragma once

namespace mousexml {
extern const char* const mouse;  // the pointing device's base name
extern const char* const mouseDevice;
extern const char* const pointerTest;
extern const char* const irq;
extern const char* const xemu3;
extern const char* const device;
extern const char* const mouseType;  // the full name's property
extern const char* const xMouseType;
extern const char* const baudRate;
extern const char* const sampleRate;
extern const char* const resolution;
extern const char* const emulate3Timeout;
}  // namespace mousexml
