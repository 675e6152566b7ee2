// Names of the video component's own XML vocabulary: the graphics device's
// class, the properties and structure it reports and its tests' names.
#pragma once

namespace videoxml {
extern const char* const catalogRoot;  // the component's catalog reply
extern const char* const video;        // the graphics device's base name
extern const char* const graphics;     // device class and category key
extern const char* const videoDevice;
extern const char* const vesaVersion;
extern const char* const cardOEM;
extern const char* const vendor;
extern const char* const productName;
extern const char* const agpSpeed;
extern const char* const pciExpressSpeed;
extern const char* const busInfo;
extern const char* const productRevision;
extern const char* const memory;
extern const char* const monitorManufacturer;
extern const char* const monitorID;
extern const char* const monitorSerial;
extern const char* const monitorYear;
extern const char* const monitorWeek;
extern const char* const monitorSyncSignal;
extern const char* const monitorHorizontal;
extern const char* const monitorVertical;
extern const char* const gamma;
extern const char* const videoTimings;
extern const char* const videotiming;
// Test names.
extern const char* const bltTest;
extern const char* const PalTest;
extern const char* const lineTest;
extern const char* const animbltTest;
extern const char* const animlineTest;
extern const char* const polygonTest;
extern const char* const rectangleTest;
extern const char* const rendering3DTest;
extern const char* const texture3DTest;
extern const char* const transparent3DTest;
extern const char* const displayTest;
extern const char* const modeTest;
extern const char* const palletteTest;
extern const char* const memoryTest;
extern const char* const monitorIdentificationTest;
}  // namespace videoxml

namespace videoxml {
// The mode test's parameter names: entry i is "Mode<i>", mode line i's.
constexpr int modeParameterCount = 256;
extern const char* const modeParameters[modeParameterCount];
}  // namespace videoxml
