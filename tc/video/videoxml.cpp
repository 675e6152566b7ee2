/*
 * Defines the strings behind the names that the header declares: one constant for each fixed XML
 * word, and one table of numbered parameter names. Code that uses the header shares these single
 * definitions, so changing a text here changes it for every user at once, while renaming a
 * constant needs the header changed too. All of it is pointers to string literals, set before any
 * code runs, so other files' static initializers can read them; nothing is allocated and nothing
 * may be freed. The include is needed for linking: a const pointer at namespace scope is private
 * to its file unless an extern declaration, here the header's, comes first.
 */
#include "tc/video/videoxml.h"

namespace videoxml {
// The identifier and its text differ here, so a search for the text "CatResult" leads to this line
// and not to the users of catalogRoot. The second const in each definition keeps the pointer
// itself from being reassigned.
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
// Differs from videoTimings in letter case as well as in the final "s". XML names are
// case-sensitive, so the two texts can't stand in for each other.
const char* const videotiming = "videotiming";
const char* const bltTest = "BltTest";
// A separate name from palletteTest below: "PalTest" and "PalletteTest" are different texts, and a
// comparison has to cover the whole string.
const char* const PalTest = "PalTest";
const char* const lineTest = "LineTest";
// This text and the next one spell out "Animated", which their identifiers shorten to "anim".
const char* const animbltTest = "AnimatedBltTest";
const char* const animlineTest = "AnimatedLineTest";
const char* const polygonTest = "PolygonTest";
const char* const rectangleTest = "RectangleTest";
const char* const rendering3DTest = "Rendering3DTest";
const char* const texture3DTest = "Texture3DTest";
const char* const transparent3DTest = "Transparent3DTest";
const char* const displayTest = "DisplayTest";
const char* const modeTest = "ModeTest";
const char* const palletteTest = "PalletteTest";
const char* const memoryTest = "MemoryTest";
const char* const monitorIdentificationTest = "MonitorIdentificationTest";
}  // namespace videoxml

namespace videoxml {
// Position alone ties an index to its name, so an entry inserted or dropped in the middle shifts
// all later ones. Full rows hold ten names: modeParameters[37] is the eighth entry of the fourth
// row, "Mode37". The 25 full rows and the last six names make 256, so valid indexes run from 0 to
// 255. The bound comes from the header: raising modeParameterCount without adding names here still
// compiles and leaves null pointers at the end, while lowering it below the number of names is a
// compile error.
const char* const modeParameters[modeParameterCount] = {
    "Mode0",   "Mode1",   "Mode2",   "Mode3",   "Mode4",   "Mode5",   "Mode6",   "Mode7",   "Mode8",   "Mode9",
    "Mode10",  "Mode11",  "Mode12",  "Mode13",  "Mode14",  "Mode15",  "Mode16",  "Mode17",  "Mode18",  "Mode19",
    "Mode20",  "Mode21",  "Mode22",  "Mode23",  "Mode24",  "Mode25",  "Mode26",  "Mode27",  "Mode28",  "Mode29",
    "Mode30",  "Mode31",  "Mode32",  "Mode33",  "Mode34",  "Mode35",  "Mode36",  "Mode37",  "Mode38",  "Mode39",
    "Mode40",  "Mode41",  "Mode42",  "Mode43",  "Mode44",  "Mode45",  "Mode46",  "Mode47",  "Mode48",  "Mode49",
    "Mode50",  "Mode51",  "Mode52",  "Mode53",  "Mode54",  "Mode55",  "Mode56",  "Mode57",  "Mode58",  "Mode59",
    "Mode60",  "Mode61",  "Mode62",  "Mode63",  "Mode64",  "Mode65",  "Mode66",  "Mode67",  "Mode68",  "Mode69",
    "Mode70",  "Mode71",  "Mode72",  "Mode73",  "Mode74",  "Mode75",  "Mode76",  "Mode77",  "Mode78",  "Mode79",
    "Mode80",  "Mode81",  "Mode82",  "Mode83",  "Mode84",  "Mode85",  "Mode86",  "Mode87",  "Mode88",  "Mode89",
    "Mode90",  "Mode91",  "Mode92",  "Mode93",  "Mode94",  "Mode95",  "Mode96",  "Mode97",  "Mode98",  "Mode99",
    "Mode100", "Mode101", "Mode102", "Mode103", "Mode104", "Mode105", "Mode106", "Mode107", "Mode108", "Mode109",
    "Mode110", "Mode111", "Mode112", "Mode113", "Mode114", "Mode115", "Mode116", "Mode117", "Mode118", "Mode119",
    "Mode120", "Mode121", "Mode122", "Mode123", "Mode124", "Mode125", "Mode126", "Mode127", "Mode128", "Mode129",
    "Mode130", "Mode131", "Mode132", "Mode133", "Mode134", "Mode135", "Mode136", "Mode137", "Mode138", "Mode139",
    "Mode140", "Mode141", "Mode142", "Mode143", "Mode144", "Mode145", "Mode146", "Mode147", "Mode148", "Mode149",
    "Mode150", "Mode151", "Mode152", "Mode153", "Mode154", "Mode155", "Mode156", "Mode157", "Mode158", "Mode159",
    "Mode160", "Mode161", "Mode162", "Mode163", "Mode164", "Mode165", "Mode166", "Mode167", "Mode168", "Mode169",
    "Mode170", "Mode171", "Mode172", "Mode173", "Mode174", "Mode175", "Mode176", "Mode177", "Mode178", "Mode179",
    "Mode180", "Mode181", "Mode182", "Mode183", "Mode184", "Mode185", "Mode186", "Mode187", "Mode188", "Mode189",
    "Mode190", "Mode191", "Mode192", "Mode193", "Mode194", "Mode195", "Mode196", "Mode197", "Mode198", "Mode199",
    "Mode200", "Mode201", "Mode202", "Mode203", "Mode204", "Mode205", "Mode206", "Mode207", "Mode208", "Mode209",
    "Mode210", "Mode211", "Mode212", "Mode213", "Mode214", "Mode215", "Mode216", "Mode217", "Mode218", "Mode219",
    "Mode220", "Mode221", "Mode222", "Mode223", "Mode224", "Mode225", "Mode226", "Mode227", "Mode228", "Mode229",
    "Mode230", "Mode231", "Mode232", "Mode233", "Mode234", "Mode235", "Mode236", "Mode237", "Mode238", "Mode239",
    "Mode240", "Mode241", "Mode242", "Mode243", "Mode244", "Mode245", "Mode246", "Mode247", "Mode248", "Mode249",
    "Mode250", "Mode251", "Mode252", "Mode253", "Mode254", "Mode255",
};
}  // namespace videoxml
