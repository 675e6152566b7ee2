#include "videoxml.h"

namespace videoxml {
const char* const catalogRoot = "CatResult";
const char* const video = "Video";
const char* const graphics = "Graphics";
const char* const videoDevice = "VideoDevice";
const char* const vesaVersion = "VesaVersion";
const char* const cardOEM = "CardOEM";
const char* const vendor = "Vendor";
const char* const productName = "ProductName";
const char* const agpSpeed = "AGPSpeed";
const char* const pciExpressSpeed = "PCIExpressSpeed";
const char* const busInfo = "BusInfo";
const char* const productRevision = "ProductRevision";
const char* const memory = "Memory";
const char* const monitorManufacturer = "MonitorManufacturer";
const char* const monitorID = "MonitorID";
const char* const monitorSerial = "MonitorSerial";
const char* const monitorYear = "MonitorYear";
const char* const monitorWeek = "MonitorWeek";
const char* const monitorSyncSignal = "MonitorSyncSignal";
const char* const monitorHorizontal = "MonitorHorizontal";
const char* const monitorVertical = "MonitorVertical";
const char* const gamma = "Gamma";
const char* const videoTimings = "VideoTimings";
const char* const videotiming = "videotiming";
const char* const bltTest = "BltTest";
const char* const animbltTest = "AnimatedBltTest";
const char* const rendering3DTest = "Rendering3DTest";
const char* const texture3DTest = "Texture3DTest";
const char* const transparent3DTest = "Transparent3DTest";
const char* const displayTest = "DisplayTest";
const char* const monitorIdentificationTest = "MonitorIdentificationTest";
}  // namespace videoxml
