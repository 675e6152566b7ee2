// FRU access against the simulated management processor in this process:
// decoding and the repair of field lengths, absent areas and header errors,
// the pieces of a write, replacing a field or a record in place, images
// built in memory read back, the controller's copies of remote chassis, the
// printers' text and the default profile's EEPROMs.
#include "tc/rack/TZKCHIF/ipmb/tests/TzkCiFixture.h"
#include "tc/rack/TZKCHIF/ipmb/TzkCiFru.h"
#include "platform/tzkci/TzkSimFru.h"

#include "platform/jvrcommon/machine/MachineProfile.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using tzkci::FruSimulator;

// The device address under which most tests here place their EEPROM image in the simulator.
const uint8_t eepromAddress = 0x0E;
// A route of one entry reaches the controller itself. Routes of three entries carry the ICMB
// address of a chassis in the middle.
const uint16_t controller[1] = {0x20};

// Adds the bytes from `from` up to but not including `to`, modulo 256. A checksum byte is 0 minus
// such a sum, so a range that includes its checksum adds up to 0: a sum of 0x3A needs 0xC6.
uint8_t Sum(const Bytes& bytes, size_t from, size_t to) {
    uint8_t sum = 0;
    for (size_t i = from; i < to; ++i)
        sum = uint8_t(sum + bytes[i]);
    return sum;
}

// The first byte has the type in its top two bits, 11 for text, and the length in the lower six:
// "ABC" becomes C3 41 42 43. Texts must stay below 64 characters, or the length runs into the type
// bits.
Bytes Text(const std::string& text) {
    Bytes field;
    field.reserve(text.size() + 1);
    field.push_back(uint8_t(0xC0 | text.size()));
    for (char c : text)
        field.push_back(uint8_t(c));
    return field;
}

// An info area by hand: version 1, the length byte, the rest of the fixed
// header, the field bytes as given, the end marker, padding and checksum.
// units 0 stores a length byte of 0 and fills `size` bytes.
Bytes InfoArea(const Bytes& fixed, const Bytes& fields, int units = -1, int size = 0) {
    Bytes area{0x01, 0x00};
    area.insert(area.end(), fixed.begin(), fixed.end());
    area.insert(area.end(), fields.begin(), fields.end());
    area.push_back(0xC1);
    if (units < 0) {
        // One byte is added for the checksum before rounding up to a multiple of 8. A fixed part
        // of one byte and the field "ABC" make 8 bytes with the end marker, so 9 are needed and 16
        // are used, stored as 2 units.
        size = int((area.size() + 1 + 7) / 8 * 8);
        units = size / 8;
    }
    // With explicit units the caller's size must leave room for the content and the checksum,
    // since resize would cut a longer area.
    area.resize(size_t(size), 0);
    area[1] = uint8_t(units);
    // The checksum comes last because it covers the length byte set just above.
    area[size - 1] = uint8_t(0 - Sum(area, 0, size_t(size - 1)));
    return area;
}

struct Placed {
    // Selects the offset byte in the header, which is byte 1 + index.
    int index;
    int at;  // byte offset, a multiple of 8
    Bytes bytes;
};

// Builds an image with its common header in the first 8 bytes. Areas are copied where the caller
// puts them, so they must start at 8 or later, fit the size and not overlap: a 16 byte area at 8
// leaves 24 as the next free place.
Bytes Eeprom(size_t size, const std::vector<Placed>& areas) {
    Bytes image(size, 0);
    image[0] = 1;
    for (const Placed& area : areas) {
        // Offsets are stored in units of 8 bytes, so an area at 32 is stored as 4. An area that is
        // not given keeps the 0 that means absent.
        image[size_t(1 + area.index)] = uint8_t(area.at / 8);
        std::copy(area.bytes.begin(), area.bytes.end(), image.begin() + area.at);
    }
    // Computed after the offsets are in place, since it covers the seven bytes before it.
    image[7] = uint8_t(0 - Sum(image, 0, 7));
    return image;
}

std::vector<std::string> Strings(int n, const uint32_t* fru, const void* base, bool multiHex = false,
                                 bool multiCharacters = false) {
    char buffer[1024];
    char* strings[FRU_MAX_FIELDS];
    if (multiHex)
        extract_multi_strings(n, fru, base, sizeof buffer, buffer, strings);
    else if (multiCharacters)
        extract_multi_strings2(n, fru, base, sizeof buffer, buffer, strings);
    else
        extract_strings(n, fru, base, sizeof buffer, buffer, strings);
    std::vector<std::string> result;
    for (int i = 0; i < n; ++i)
        result.push_back(strings[i] ? strings[i] : "<none>");
    return result;
}

// The header, the area's bytes and the record bytes of an image hold their
// checksums.
void ExpectChecksumsHold(const Bytes& image) {
    EXPECT_EQ(0, Sum(image, 0, 8)) << "header";
    // Covers the chassis, board and product areas. The internal use area is left out because it
    // carries no checksum of its own.
    for (int index = 1; index <= 3; ++index) {
        int at = image[size_t(1 + index)] * 8;
        if (!at)
            continue;
        // A length byte of 0 stands for 256 bytes, which do not fit the byte as 32 units would
        // suggest only by convention; the readers follow the same rule.
        int size = image[size_t(at + 1)] ? image[size_t(at + 1)] * 8 : 256;
        EXPECT_EQ(0, Sum(image, size_t(at), size_t(at + size))) << "area " << index;
    }
    // Records follow each other without gaps. Each has a 5 byte header: type, version with the end
    // mark in bit 7, length, data checksum and header checksum. A record at 16 with 6 data bytes
    // is followed by the next at 27.
    int at = image[5] * 8;
    while (at) {
        EXPECT_EQ(0, Sum(image, size_t(at), size_t(at + 5))) << "record header at " << at;
        size_t length = image[size_t(at + 2)];
        // The data checksum lies in the header, outside the data it covers, so it is added
        // separately.
        EXPECT_EQ(0, uint8_t(image[size_t(at + 3)] + Sum(image, size_t(at + 5), size_t(at + 5) + length)))
            << "record data at " << at;
        // The end mark sets the position to 0, which ends the loop. A list without a marked last
        // record would be followed into whatever lies behind it.
        at = (image[size_t(at + 1)] & 0x80) ? 0 : at + 5 + int(length);
    }
}

// Gives each test a running simulated controller and known settings of the two FRU switches. The
// switches outlive a test, so their former values are kept and put back.
class Fru : public DispatcherServer {
protected:
    void SetUp() override {
        DispatcherServer::SetUp();
        // Each setter returns the value it replaces. Here copies of remote chassis are switched to
        // mode 2 and FRU access is enabled.
        savedCached = set_cached_fru(2);
        savedDisabled = set_disabled_fru(0);
    }
    void TearDown() override {
        set_cached_fru(savedCached);
        set_disabled_fru(savedDisabled);
        DispatcherServer::TearDown();
    }

    // Reads the product area through the controller's own route. The structure is cleared first so
    // that fields left from an earlier read cannot pass for new ones.
    int ReadProduct(product_area& area, int max = 7) {
        memset(&area, 0, sizeof area);
        return get_area(1, controller, eepromAddress, FRU_INDEX_PRODUCT, max, &area, &area.area);
    }

    int savedCached = 0;
    int savedDisabled = 0;
};

// ---- decoding and repair ----------------------------------------------------

struct DecodeCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // The raw field bytes without an end marker, which InfoArea appends.
    Bytes fields;
    std::vector<std::string> texts;  // per position, "<none>" when empty
    Bytes typeBytes;                 // type/length bytes after the repair
};

class FruDecode : public Fru, public ::testing::WithParamInterface<DecodeCase> {};

// Checks the decoded text and also the type/length bytes in the copy in memory, since the repair
// changes those bytes there.
TEST_P(FruDecode, FieldsDecodeAndLengthsAreRepaired) {
    const DecodeCase& c = GetParam();
    FruSimulator::SetImage(eepromAddress, Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, c.fields)}}));
    product_area area;
    ASSERT_EQ(0, ReadProduct(area, 4));
    EXPECT_EQ(c.texts, Strings(4, area.area.fru, &area.area));
    Bytes types;
    // The entries of fru are 32 bit values and not pointers, so they are resolved against the
    // area. The byte just before the data is its type/length byte. The loop stops at the first
    // absent position.
    for (int i = 0; i < 4 && area.area.fru[i]; ++i)
        types.push_back(static_cast<uint8_t*>(_real_ptr_ex(area.area.fru[i], &area.area))[-1]);
    EXPECT_EQ(c.typeBytes, types);
}

// In 0x42 the top bits 01 mean BCD plus and the rest 2 bytes; the digits 1, 2, B, 5 read "12-5"
// because B is a dash. In the packed case the low six bits of 0xA1 are 0x21, and adding 0x20 gives
// 0x41, an A. Binary fields come out as lower case hex.
INSTANTIATE_TEST_SUITE_P(
    Cases, FruDecode,
    ::testing::Values(
        DecodeCase{"BcdPlus", {0x42, 0x12, 0xB5}, {"12-5", "<none>", "<none>", "<none>"}, {0x42}},
        // "ABC1": six bits a character, packed from the low bits on.
        DecodeCase{"SixBitAscii", {0x83, 0xA1, 0x38, 0x46}, {"ABC1", "<none>", "<none>", "<none>"}, {0x83}},
        DecodeCase{"Binary", {0x02, 0xAB, 0x0D, 0xC2, 'o', 'k'}, {"ab0d", "ok", "<none>", "<none>"}, {0x02, 0xC2}},
        // Declared 10: the fifth data byte 0xC3 starts the next field.
        DecodeCase{"TextCutAtHighByte",
                   {0xCA, 'A', 'B', 'C', 'D', 0xC3, 'X', 'Y', 'Z'},
                   {"ABCD", "XYZ", "<none>", "<none>"},
                   {0xC4, 0xC3}},
        // Declared 3: three more printable bytes belong to it; 0x41 starts
        // a BCD-plus field.
        DecodeCase{"TextGrownToPrintableEnd",
                   {0xC3, 'A', 'B', 'C', 'd', 'e', 'f', 0x41, 0x12},
                   {"ABCdef", "12", "<none>", "<none>"},
                   {0xC6, 0x41}},
        DecodeCase{"EmptyTextAndEndMarker", {0xC0, 0xC2, 'h', 'i'}, {"", "hi", "<none>", "<none>"}, {0xC0, 0xC2}}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST_F(Fru, ScanIsTracedUnderTheFruBit) {
    Bytes fields{0xC3, 'A', 'B', 'C', 'd', 'e', 'f', 0x41, 0x12};
    FruSimulator::SetImage(eepromAddress, Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, fields)}}));
    // The mask is global to the process. It is set before the read and put back to errors only
    // once the read has succeeded.
    tzkci_debug_mask = TZKCI_DEBUG_ERRORS | TZKCI_DEBUG_FRU;
    tzkci::OutputCapture capture;
    product_area area;
    ASSERT_EQ(0, ReadProduct(area));
    tzkci_debug_mask = TZKCI_DEBUG_ERRORS;
    std::string text = capture.Text();
    // Pieces of the trace are searched for rather than the whole text. The stored length 3 grows
    // by the bytes "def", so field 0 is reported with length 6. The 14 bytes this area needs round
    // up to the reported 16.
    for (const char* line : {"Fix up the fru strings\n", "Reading ASCII string  |ABC",
                             "Checking for accidental short length i=0, len=3, max=", "|def|\n", "0: mode 3 length 6\n",
                             "1: mode 1 length 1\n", "End of record reached for Record 2\n", "size_area is 16\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line << " in\n" << text;
}

TEST_F(Fru, AreaLengthByteZeroReads256Bytes) {
    Bytes fields = Text("Rackline");
    // The area covers bytes 8 to 263, which is why this image has 512 bytes instead of the usual
    // 256.
    FruSimulator::SetImage(eepromAddress, Eeprom(512, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, fields, 0, 256)}}));
    FruSimulator::ClearLogs();
    product_area area;
    ASSERT_EQ(0, ReadProduct(area));
    EXPECT_EQ("Rackline", Strings(1, area.area.fru, &area.area)[0]);
    int areaBytes = 0, pieces = 0;
    for (const FruSimulator::Read& read : FruSimulator::Reads()) {
        // The offset test leaves out the read of the common header at 0. The area itself must
        // arrive in 32 pieces of 8 bytes, which add up to 256.
        if (read.offset >= 8 && read.count == 8) {
            areaBytes += read.count;
            ++pieces;
        }
    }
    EXPECT_EQ(256, areaBytes);
    EXPECT_EQ(32, pieces);
}

// ---- absent areas, refusals and header errors --------------------------------

TEST_F(Fru, AbsentAreasAndRefusalsGiveTheFruBit) {
    FruSimulator::SetImage(eepromAddress, Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, Text("ABCDEF"))}}));
    // This is -0x08000000 as a 32 bit value: the FRU bit negated with no completion code in it. A
    // refusal by the controller has the code in the low bits as well.
    const int absent = int(0xF8000000);
    chassis_area chassis;
    board_area board;
    product_area product;
    multi_area multi;
    fru_string replace{};
    replace.mode = FRU_MODE_TEXT;
    EXPECT_EQ(absent, get_area(1, controller, eepromAddress, FRU_INDEX_CHASSIS, 5, &chassis, &chassis.area))
        << "header offset 0";
    EXPECT_EQ(absent, get_area(1, controller, eepromAddress, FRU_INDEX_BOARD, 7, &board, &board.area));
    EXPECT_EQ(absent, get_multi_area(1, controller, eepromAddress, FRU_INDEX_MULTI, 3, &multi));
    // Positions count from 0, so with a maximum of 7 the last valid one is 6.
    EXPECT_EQ(absent,
              mod_area(1, controller, eepromAddress, FRU_INDEX_PRODUCT, 7, &product, &product.area, 7, &replace))
        << "position beyond the maximum";
    // Position 3 is within the maximum, but the stored area has just one field and there is
    // nothing to replace.
    EXPECT_EQ(absent,
              mod_area(1, controller, eepromAddress, FRU_INDEX_PRODUCT, 7, &product, &product.area, 3, &replace))
        << "an empty position";
    set_disabled_fru(1);
    EXPECT_EQ(absent, ReadProduct(product)) << "disabled";
    // The setter returns the former value, so this line enables access again and proves that it
    // was disabled.
    EXPECT_EQ(1, set_disabled_fru(0));
    EXPECT_EQ(FRU_ERR_ARGUMENT, get_area(1, controller, eepromAddress, FRU_INDEX_PRODUCT, 7, nullptr, nullptr));
    EXPECT_EQ(0, ReadProduct(product));
    // Holds for the whole test: neither of the refused replacements reached the EEPROM.
    EXPECT_TRUE(FruSimulator::Writes().empty());
}

TEST_F(Fru, HeaderChecksumErrorIsReported) {
    Bytes image = Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, Text("ABC"))}});
    // Raising the checksum by one makes the header add up to 1 instead of 0, while the area behind
    // it stays valid. The error of get_area therefore comes from the header alone.
    image[7] = uint8_t(image[7] + 1);
    FruSimulator::SetImage(eepromAddress, image);
    tzkci::OutputCapture capture;
    fru_header header;
    EXPECT_EQ(-0x8000, get_header(1, controller, eepromAddress, &header));
    product_area area;
    EXPECT_EQ(-0x8000, ReadProduct(area));
    char expected[80];
    // The message shows the checksum byte as stored, so the expected text is formed from the
    // image.
    snprintf(expected, sizeof expected, "Checksum on SEEPROM 0e do not match for header (%2.2x)\n", image[7]);
    EXPECT_NE(std::string::npos, capture.Text().find(expected)) << capture.Text();
}

TEST_F(Fru, ControllerRefusalsAndMissingDevices) {
    product_area area;
    // No EEPROM at the address: the controller's completion code comes back
    // negated with the FRU bit.
    EXPECT_EQ(-(0xCB | 0x08000000), ReadProduct(area));
    int length = 0, mode = 0;
    FruSimulator::SetImage(eepromAddress, Bytes(512, 0));
    EXPECT_EQ(0, get_fru_type(1, controller, eepromAddress, &length, &mode));
    EXPECT_EQ(512, length);
    uint8_t data[4] = {1, 2, 3, 4};
    int count = 4;
    // Four bytes at 510 would reach 514 in an EEPROM of 512, which the controller refuses with
    // completion code 0xC9.
    EXPECT_EQ(-(0xC9 + 0x08000000), put_fru_data(1, controller, eepromAddress, 510, &count, data));

    // An answer with more bytes than were asked for.
    tzkci::Simulator::SetAnswer(0x0A, 0x11, 0, {9, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    uint8_t buffer[8];
    count = 8;
    EXPECT_EQ(-0x4000, get_fru_data(1, controller, eepromAddress, 0, &count, buffer));
    EXPECT_EQ(8, count);
    // A count byte larger than the data that came: only what came is taken.
    tzkci::Simulator::SetAnswer(0x0A, 0x11, 0, {6, 0x41, 0x42});
    count = 8;
    EXPECT_EQ(0, get_fru_data(1, controller, eepromAddress, 0, &count, buffer));
    EXPECT_GE(count, 2);
    EXPECT_LE(count, 4) << "at most the answer's bytes after the count";
    // The data starts behind the count byte, so the first byte delivered is 0x41 and not 6.
    EXPECT_EQ(0x41, buffer[0]);
}

// ---- writing ---------------------------------------------------------------

struct WriteCase {
    const char* name;
    // The start in the EEPROM, the largest piece the caller asks for and the number of bytes in
    // total.
    int offset, chunk, length;
    std::vector<std::pair<int, size_t>> pieces;  // offset, bytes
};

class FruWrite : public Fru, public ::testing::WithParamInterface<WriteCase> {};

// Checks the pieces as the simulator received them and then the stored bytes, so a split that
// loses or moves data is noticed too.
TEST_P(FruWrite, PiecesEndAtPageBoundaries) {
    const WriteCase& c = GetParam();
    FruSimulator::SetImage(eepromAddress, Bytes(256, 0));
    Bytes data;
    // Each byte has a different value, so data written to the wrong place cannot look right.
    for (int i = 0; i < c.length; ++i)
        data.push_back(uint8_t(0x30 + i));
    ASSERT_EQ(0, write_fru_data(1, controller, eepromAddress, c.offset, c.chunk, c.length, data.data()));
    std::vector<std::pair<int, size_t>> pieces;
    for (const FruSimulator::Write& write : FruSimulator::Writes())
        pieces.emplace_back(write.offset, write.data.size());
    EXPECT_EQ(c.pieces, pieces);
    Bytes image = FruSimulator::Image(eepromAddress);
    EXPECT_EQ(data, Bytes(image.begin() + c.offset, image.begin() + c.offset + c.length));
}

// No piece crosses a multiple of 8, even when the caller allows 16 or 20 bytes. Ten bytes at 5
// become 3 bytes up to the boundary at 8 and then the remaining 7; three bytes at 13 end exactly
// at 16 and stay whole.
INSTANTIATE_TEST_SUITE_P(Cases, FruWrite,
                         ::testing::Values(WriteCase{"SixteenAtEightBy8", 8, 8, 16, {{8, 8}, {16, 8}}},
                                           WriteCase{"TenAtFiveBy8", 5, 8, 10, {{5, 3}, {8, 7}}},
                                           WriteCase{"SixteenAtZeroBy16", 0, 16, 16, {{0, 8}, {8, 8}}},
                                           WriteCase{"ThreeAtThirteenBy20", 13, 20, 3, {{13, 3}}}),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(Fru, ReplacingAFieldKeepsTheChecksumsOfTheImage) {
    // The second field's length is wrong in the EEPROM (3 for 6): only the
    // replaced field is written, and the area checksum covers the rest as
    // stored.
    Bytes fields = Text("Rackline");
    for (uint8_t byte : Bytes{0xC3, 'A', 'B', 'C', 'd', 'e', 'f'})
        fields.push_back(byte);
    Bytes serial = Text("SER12345");
    fields.insert(fields.end(), serial.begin(), serial.end());
    FruSimulator::SetImage(eepromAddress, Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, fields)}}));
    Bytes before = FruSimulator::Image(eepromAddress);
    // Clears the log so that it holds only the writes of the replacement.
    FruSimulator::ClearLogs();

    product_area area;
    // The bytes are laid over fru_string as they are stored: 0xC2 is a text of length 2, followed
    // by its characters.
    uint8_t raw[16] = {0xC2, 'X', 'Y'};
    const fru_string* replace = reinterpret_cast<const fru_string*>(raw);
    ASSERT_EQ(0, mod_area(1, controller, eepromAddress, FRU_INDEX_PRODUCT, 7, &area, &area.area, 2, replace));
    Bytes after = FruSimulator::Image(eepromAddress);
    ExpectChecksumsHold(after);
    // The field is written whole (its byte and eight data bytes at 11 + 8),
    // then the checksum byte.
    std::vector<std::pair<int, size_t>> pieces;
    for (const FruSimulator::Write& write : FruSimulator::Writes())
        pieces.emplace_back(write.offset, write.data.size());
    // Byte 9 is the length byte of the area at 8. The area needs 30 bytes and so takes 4 units of
    // 8, which puts its checksum at 8 + 32 - 1 = 39.
    int checksumAt = 8 + before[9] * 8 - 1;
    // The nine bytes from 27 to 35 are split at the page boundary 32 into 5 and 4.
    EXPECT_EQ((std::vector<std::pair<int, size_t>>{{27, 5}, {32, 4}, {checksumAt, 1}}), pieces);
    EXPECT_EQ(0xC3, after[20]) << "the other field's length stays as stored";
    // Only the start of the field is overwritten; the rest stays as stored.
    EXPECT_EQ((Bytes{0xC8, 'X', 'Y', 'R', '1', '2', '3', '4', '5'}), Bytes(after.begin() + 27, after.begin() + 36));

    // Reading repairs the second field in memory to its six characters, although its byte in the
    // EEPROM still says 3.
    ASSERT_EQ(0, ReadProduct(area));
    EXPECT_EQ((std::vector<std::string>{"Rackline", "ABCdef", "XYR12345", "<none>"}),
              Strings(4, area.area.fru, &area.area));

    // Longer than the stored field: refused, nothing written.
    FruSimulator::ClearLogs();
    // The new length 9 is one more than the 8 stored. Fields lie back to back, so a longer one
    // would run over what follows it.
    uint8_t longer[16] = {0xC9, '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(-0x4000, mod_area(1, controller, eepromAddress, FRU_INDEX_PRODUCT, 7, &area, &area.area, 2,
                                reinterpret_cast<const fru_string*>(longer)));
    EXPECT_TRUE(FruSimulator::Writes().empty());
    EXPECT_EQ(after, FruSimulator::Image(eepromAddress));
}

TEST_F(Fru, ReplacingARecordKeepsTheChecksumsOfTheImage) {
    multi_area built{};
    // Each call returns the bytes used so far, and the next call starts there: 5 + 6 = 11 after
    // the first record and 11 + 5 + 3 = 19 after the second.
    int used = add_multi_area_item(0, 0, &built, Bytes{1, 2, 3, 4, 5, 6}.data(), 6, 0xC0);
    used = add_multi_area_item(used, 1, &built, Bytes{'a', 'b', 'c'}.data(), 3, 0xC1);
    ASSERT_EQ(used, finalize_multi_area(used, 2, &built));
    Bytes multi(built.area, built.area + built.length);
    FruSimulator::SetImage(eepromAddress, Eeprom(256, {{FRU_INDEX_MULTI, 16, multi}}));
    ExpectChecksumsHold(FruSimulator::Image(eepromAddress));

    multi_area area;
    // Laid out as a record: type, version byte, length 2, two checksum bytes left at 0, then the
    // data 9 and 8.
    uint8_t raw[16] = {0xD0, 0x00, 2, 0, 0, 9, 8};
    fru_record* replace = reinterpret_cast<fru_record*>(raw);
    ASSERT_EQ(0, mod_multi_area(1, controller, eepromAddress, FRU_INDEX_MULTI, 3, &area, 0, replace));
    Bytes image = FruSimulator::Image(eepromAddress);
    ExpectChecksumsHold(image);
    // The record keeps its stored length of 6, because the next one must still be found at 16 + 11
    // = 27. The two new bytes are followed by zeros up to that length.
    EXPECT_EQ((Bytes{0xD0, 0x02, 6}), Bytes(image.begin() + 16, image.begin() + 19));
    EXPECT_EQ((Bytes{9, 8, 0, 0, 0, 0}), Bytes(image.begin() + 21, image.begin() + 27));
    // The header that was written is also returned in the caller's record, so replace must point
    // to writable memory and its length may differ afterwards from the one passed in.
    EXPECT_EQ(6, replace->length);
    EXPECT_EQ(2, replace->version);
    EXPECT_EQ(0, replace->eol);
    EXPECT_EQ(image[19], replace->record_checksum);
    EXPECT_EQ(image[20], replace->header_checksum);

    ASSERT_EQ(0, get_multi_area(1, controller, eepromAddress, FRU_INDEX_MULTI, 3, &area));
    EXPECT_EQ((std::vector<std::string>{"090800000000", "616263", "<none>"}), Strings(3, area.fru, &area, true));
    // The second record starts at 16 + 11, and its next byte holds the end mark in bit 7. Without
    // the mark a reader would go on past the list.
    EXPECT_EQ(0x80, image[16 + 11 + 1] & 0x80) << "the last record keeps its end mark";

    FruSimulator::ClearLogs();
    // Length 7 is more than the 3 data bytes of record 1, so the record is refused before anything
    // is written.
    uint8_t longer[16] = {0xD0, 0x00, 7};
    EXPECT_EQ(-0x4000, mod_multi_area(1, controller, eepromAddress, FRU_INDEX_MULTI, 3, &area, 1,
                                      reinterpret_cast<fru_record*>(longer)));
    EXPECT_TRUE(FruSimulator::Writes().empty());
}

TEST_F(Fru, SetAreaWritesAFinishedAreaAndRefusesOneThatRunsIntoTheNext) {
    // The board area takes 16 bytes from 8 on and ends exactly where the product area starts at
    // 24.
    Bytes image = Eeprom(256, {{FRU_INDEX_BOARD, 8, InfoArea({0, 0, 0, 0}, Text("OLD"))},
                               {FRU_INDEX_PRODUCT, 24, InfoArea({0x00}, Text("PRODUCT"))}});
    FruSimulator::SetImage(eepromAddress, image);
    board_area board{};
    board.version = 1;
    // The returned count covers only field bytes, here 4. The 6 bytes of the board's fixed header,
    // the end marker and the checksum bring it to 12, which rounds up to 16.
    int used = add_area_item(0, 0, &board.area, reinterpret_cast<const uint8_t*>("NEW"), 3, FRU_MODE_TEXT);
    ASSERT_EQ(16, finalize_area(used, &board, &board.area));
    ASSERT_EQ(0, set_area(1, controller, eepromAddress, FRU_INDEX_BOARD, &board));
    ExpectChecksumsHold(FruSimulator::Image(eepromAddress));
    board_area read;
    ASSERT_EQ(0, get_area(1, controller, eepromAddress, FRU_INDEX_BOARD, 7, &read, &read.area));
    EXPECT_EQ("NEW", Strings(1, read.area.fru, &read.area)[0]);

    // Adding the second field brings the field bytes to 4 + 11 = 15 and the area to 23, rounded up
    // to 24. From 8 on it would end at 32, inside the product area at 24.
    used = add_area_item(used, 1, &board.area, reinterpret_cast<const uint8_t*>("0123456789"), 10, FRU_MODE_TEXT);
    ASSERT_EQ(24, finalize_area(used, &board, &board.area));
    FruSimulator::ClearLogs();
    EXPECT_EQ(-0x4000, set_area(1, controller, eepromAddress, FRU_INDEX_BOARD, &board));
    EXPECT_TRUE(FruSimulator::Writes().empty());
}

// ---- building ----------------------------------------------------------------

TEST_F(Fru, BuiltAreasReadBackFieldForField) {
    const std::vector<std::string> chassisTexts = {"CH-2200-01", "CZ24510A7Q"};
    const std::vector<std::string> boardTexts = {"Rackline", "Backplane", "BP0000417", "412-0031"};
    const std::vector<std::string> productTexts = {"Rackline", "R2200", "R2200-A", "1.4", "CZ24510A7Q", "RACK-A"};
    chassis_area chassis{};
    board_area board{};
    product_area product{};
    multi_area multi{};
    // The structures start zeroed, so the version has to be set by hand before the checksum is
    // computed over it.
    chassis.version = board.version = product.version = 1;
    chassis.type = 0x17;
    // Lets one loop build three different area types. The base is needed beside the field part
    // because the length and checksum cover the area from its first byte.
    struct Build {
        const std::vector<std::string>& texts;
        void* base;
        _area* area;
    };
    for (const Build& build : {Build{chassisTexts, &chassis, &chassis.area}, Build{boardTexts, &board, &board.area},
                               Build{productTexts, &product, &product.area}}) {
        int used = 0;
        for (size_t i = 0; i < build.texts.size(); ++i)
            used = add_area_item(used, int(i), build.area, reinterpret_cast<const uint8_t*>(build.texts[i].data()),
                                 int(build.texts[i].size()), FRU_MODE_TEXT);
        uint8_t bcd[2] = {0x12, 0xB5};
        // The BCD field goes directly behind the last text, so each area is expected back with one
        // more field than it has texts.
        used = add_area_item(used, int(build.texts.size()), build.area, bcd, 2, FRU_MODE_BCD_PLUS);
        int size = finalize_area(used, build.base, build.area);
        ASSERT_GT(size, 0);
        EXPECT_EQ(0, size % 8);
        // A finished area adds up to 0 over its whole rounded size, fixed header and padding
        // included.
        EXPECT_EQ(0, Sum(Bytes(static_cast<uint8_t*>(build.base), static_cast<uint8_t*>(build.base) + size), 0,
                         size_t(size)));
    }
    int used = add_multi_area_item(0, 0, &multi, reinterpret_cast<const uint8_t*>("RACK-A01"), 8, 0xC1);
    ASSERT_EQ(used, finalize_multi_area(used, 1, &multi));
    uint8_t internal[4] = {1, 0xAA, 0xBB, 0xCC};
    uint8_t eeprom[256];
    ASSERT_EQ(0, eeprom_image(eeprom, 4, internal, &chassis, &board, &product, &multi));
    Bytes image(eeprom, eeprom + 256);
    // The common header takes bytes 0 to 7, so the first area starts at 8 and its offset is stored
    // as 1.
    EXPECT_EQ(1, image[1]) << "internal use area at byte 8";
    ExpectChecksumsHold(image);
    FruSimulator::SetImage(eepromAddress, image);

    // Takes the list by value, so the original texts stay unchanged. The two bytes 12 B5 are read
    // back as "12-5".
    auto withBcd = [](std::vector<std::string> texts) {
        texts.push_back("12-5");
        return texts;
    };
    chassis_area chassisRead;
    board_area boardRead;
    product_area productRead;
    multi_area multiRead;
    ASSERT_EQ(0, get_area(1, controller, eepromAddress, FRU_INDEX_CHASSIS, 5, &chassisRead, &chassisRead.area));
    EXPECT_EQ(withBcd(chassisTexts), Strings(3, chassisRead.area.fru, &chassisRead.area));
    EXPECT_EQ(0x17, chassisRead.type);
    ASSERT_EQ(0, get_area(1, controller, eepromAddress, FRU_INDEX_BOARD, 7, &boardRead, &boardRead.area));
    EXPECT_EQ(withBcd(boardTexts), Strings(5, boardRead.area.fru, &boardRead.area));
    ASSERT_EQ(0, ReadProduct(productRead));
    EXPECT_EQ(withBcd(productTexts), Strings(7, productRead.area.fru, &productRead.area));
    ASSERT_EQ(0, get_multi_area(1, controller, eepromAddress, FRU_INDEX_MULTI, 3, &multiRead));
    // The last flag selects the extractor that returns characters; the one for hex would give the
    // same record as a row of digits.
    EXPECT_EQ((std::vector<std::string>{"RACK-A01", "<none>"}), Strings(2, multiRead.fru, &multiRead, false, true));
    EXPECT_EQ(multi.length, multiRead.length);
}

TEST_F(Fru, BuildingStopsWhereRoomEnds) {
    product_area product{};
    // 63 is the largest length that six bits can hold, so with its type/length byte each field
    // takes 64 bytes.
    uint8_t text[63];
    memset(text, 'x', sizeof text);
    int used = 0;
    for (int i = 0; i < 4; ++i)
        used = add_area_item(used, i, &product.area, text, 63, FRU_MODE_TEXT);
    EXPECT_EQ(4 * 64, used) << "the fourth field would reach 256";
    // The result 256 stands for no room, so the count from before the refused field, 192, is
    // restored for finishing the area.
    used = 3 * 64;
    EXPECT_EQ(256, add_area_item(used, 3, &product.area, text, 63, FRU_MODE_TEXT));
    EXPECT_EQ(256, add_area_item(0, 0, &product.area, text, 64, FRU_MODE_TEXT)) << "beyond the six length bits";
    // 3 + 192 + end marker + checksum fit 200 bytes.
    EXPECT_EQ(200, finalize_area(used, &product, &product.area));
    // 3 + 252 + 2 makes 257 bytes, one more than an area can have.
    EXPECT_EQ(-0x4000, finalize_area(252, &product, &product.area)) << "an area is read as at most 256 bytes";

    multi_area multi{};
    // The 5 header bytes and 251 data bytes would reach 256, which is again reported as no room.
    EXPECT_EQ(256, add_multi_area_item(0, 0, &multi, text, 251, 0xC0));
    EXPECT_EQ(FRU_ERR_ARGUMENT, finalize_multi_area(0, 0, &multi));
    EXPECT_EQ(FRU_ERR_ARGUMENT, finalize_multi_area(0, 1, nullptr));

    // Two areas of 200 bytes do not fit one image.
    uint8_t eeprom[256];
    // The header's 8 bytes and an area of 200 make 208 and fit. A second area of 200 would need
    // 408.
    ASSERT_EQ(0, eeprom_image(eeprom, 0, nullptr, nullptr, nullptr, &product, nullptr));
    chassis_area second{};
    // The copy brings along the length byte, 25 units, from which the size of the second area
    // follows. The content does not matter here.
    memcpy(&second, &product, 200);
    tzkci::OutputCapture capture;
    EXPECT_EQ(-0x4000, eeprom_image(eeprom, 0, nullptr, &second, nullptr, &product, nullptr));
    EXPECT_EQ("Too little room in eeprom\n", capture.Text());
}

// ---- the controller's copies of remote chassis ------------------------------

struct CopyCase {
    const char* name;
    int cached;
    int n;
    std::vector<uint16_t> addr;
    // The network function and command that the simulator must see for each read.
    int netFn, cmd;
    // The chassis address expected in the reads. 0 means the local EEPROM and also selects which
    // product text is expected.
    uint16_t icmb;
};

class FruCopy : public Fru, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(FruCopy, RemoteChassisAreReadWhereTheSwitchSays) {
    const CopyCase& c = GetParam();
    // Sets the own chassis's ICMB address. The address 0x0123 differs from it and therefore counts
    // as remote.
    shm->fromIcmb = 0x0001;
    Bytes local = Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, Text("LOCAL"))}});
    Bytes remote = Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, Text("REMOTE"))}});
    FruSimulator::SetImage(eepromAddress, local);
    FruSimulator::SetCopy(0x0123, eepromAddress, remote);
    set_cached_fru(c.cached);
    product_area area;
    ASSERT_EQ(0, get_area(c.n, c.addr.data(), eepromAddress, FRU_INDEX_PRODUCT, 7, &area, &area.area));
    EXPECT_EQ(c.icmb ? "REMOTE" : "LOCAL", Strings(1, area.area.fru, &area.area)[0]);
    std::vector<FruSimulator::Read> reads = FruSimulator::Reads();
    // Without this check an empty log would let the loop below pass without comparing anything.
    ASSERT_FALSE(reads.empty());
    for (const FruSimulator::Read& read : reads) {
        EXPECT_EQ(c.netFn, read.netFn);
        EXPECT_EQ(c.cmd, read.cmd);
        EXPECT_EQ(c.icmb, read.icmb);
    }
}

// Switch value 2 reads the copy with command 7 and value 1 with command 5, while 0 sends Read FRU
// Data to the remote chassis itself. The last case shows that the switch has no effect on the
// controller's own EEPROM.
INSTANTIATE_TEST_SUITE_P(
    Cases, FruCopy,
    ::testing::Values(CopyCase{"CopyByCommand7", 2, 3, {0x20, 0x0123, 0x20}, 0x30, 7, 0x0123},
                      CopyCase{"CopyByCommand5", 1, 3, {0x20, 0x0123, 0x00}, 0x30, 5, 0x0123},
                      CopyCase{"UncachedOverTheBridge", 0, 3, {0x20, 0x0123, 0x20}, 0x0A, 0x11, 0x0123},
                      CopyCase{"OwnController", 2, 1, {0x20}, 0x0A, 0x11, 0}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST_F(Fru, CopyRequestCarriesTheIcmbAddressHighByteFirst) {
    shm->fromIcmb = 0x0001;
    // The image has only a common header, which is enough for the eight bytes read from offset 0.
    FruSimulator::SetCopy(0x0123, eepromAddress, Eeprom(256, {}));
    const uint16_t addr[3] = {0x20, 0x0123, 0x20};
    uint8_t bytes[8];
    int length = 8;
    ASSERT_EQ(0, get_fru_data(3, addr, eepromAddress, 0, &length, bytes));
    EXPECT_EQ(8, length);
    // Send Message carrying {1, 0x01, 0x23, sa, 0, 0, 8}.
    const Bytes expected = {0x01, 0x01, 0x23, eepromAddress, 0x00, 0x00, 0x08};
    int found = 0;
    // The expected bytes are searched for inside each packet because they travel wrapped in
    // another message. Finding them in exactly one packet also shows that the request was not
    // repeated.
    for (const Bytes& packet : tzkci::Simulator::Requests())
        found += std::search(packet.begin(), packet.end(), expected.begin(), expected.end()) != packet.end();
    EXPECT_EQ(1, found);
    EXPECT_EQ(1, tzkci::Simulator::CountCarried(0x30, 7));

    // The own chassis named by its ICMB address is read with Read FRU Data
    // over the bridge, never from a copy (this simulated controller keeps no
    // EEPROM behind its own ICMB address).
    FruSimulator::ClearLogs();
    const uint16_t own[3] = {0x20, 0x0001, 0x20};
    length = 8;
    EXPECT_EQ(-(0xCB | 0x08000000), get_fru_data(3, own, eepromAddress, 0, &length, bytes));
    EXPECT_TRUE(FruSimulator::Reads().empty());
    // The count is unchanged from before, so no copy was asked for on behalf of the own chassis.
    EXPECT_EQ(1, tzkci::Simulator::CountCarried(0x30, 7));
}

// ---- text --------------------------------------------------------------------

TEST_F(Fru, PrintersWriteTheirText) {
    Bytes fields = Text("Rackline");
    // These are two fields in one list: BCD plus with 2 bytes, 12 B5, and binary with 2 bytes, 01
    // FE.
    for (uint8_t byte : Bytes{0x42, 0x12, 0xB5, 0x02, 0x01, 0xFE})
        fields.push_back(byte);
    multi_area built{};
    int used = add_multi_area_item(0, 0, &built, reinterpret_cast<const uint8_t*>("A\x01z"), 3, 0xC0);
    finalize_multi_area(used, 1, &built);
    // The product area needs 20 bytes and takes 24, so it ends at 32, where the record starts.
    // That is the 04 printed as the multi offset.
    Bytes image = Eeprom(256, {{FRU_INDEX_PRODUCT, 8, InfoArea({0x00}, fields)},
                               {FRU_INDEX_MULTI, 32, Bytes(built.area, built.area + built.length)}});
    FruSimulator::SetImage(eepromAddress, image);
    fru_header header;
    product_area product;
    multi_area multi;
    ASSERT_EQ(0, get_header(1, controller, eepromAddress, &header));
    ASSERT_EQ(0, ReadProduct(product));
    ASSERT_EQ(0, get_multi_area(1, controller, eepromAddress, FRU_INDEX_MULTI, 3, &multi));
    const char* productNames[] = {"manufacturer",  "product_name", "model_number", "product_version",
                                  "serial_number", "asset_tag",    "fru_id"};
    const char* multiNames[] = {"item1", "item2", "item3"};
    // Capturing starts after the reads, so the text compared below comes from the three printers
    // alone.
    tzkci::OutputCapture capture;
    print_header(2, &header);
    print_area(2, productNames, 7, &product.area);
    print_multi_area(2, multiNames, 3, &multi);
    char checksumLine[40];
    snprintf(checksumLine, sizeof checksumLine, "checksum         %2.2x\n", image[7]);
    // Only positions that hold a field are printed, so four of the seven product names do not
    // appear. The record is printed twice, once as hex and once as characters with a dot for the
    // unprintable 0x01.
    EXPECT_EQ(std::string("version:         01\n"
                          "internal offset: 00\n"
                          "chassis  offset: 00\n"
                          "board    offset: 00\n"
                          "product  offset: 01\n"
                          "multi    offset: 04\n"
                          "padding:         00\n") +
                  checksumLine +
                  "manufacturer:\n\t\tRackline\n"
                  "product_name:\n\t\t12-5\n"
                  "model_number:\n\t\t01fe\n"
                  "item1:\n\t\t41017a\n"
                  "item1:\n\t\tA.z\n",
              capture.Text());
}

// Works on structures in memory only and therefore needs neither the fixture nor its server.
TEST(FruText, ExtractionEndsWithANulWhenTheBufferIsFull) {
    product_area product{};
    int used = add_area_item(0, 0, &product.area, reinterpret_cast<const uint8_t*>("ABCDEFGH"), 8, FRU_MODE_TEXT);
    // The second field exists, so the null string at its position shows that room ran out and not
    // that the field is absent.
    add_area_item(used, 1, &product.area, reinterpret_cast<const uint8_t*>("IJ"), 2, FRU_MODE_TEXT);
    // Six bytes hold five of the eight characters and the NUL, which uses up the buffer for the
    // fields that follow.
    char buffer[6];
    char* strings[3];
    EXPECT_EQ(6, extract_strings(3, product.area.fru, &product.area, sizeof buffer, buffer, strings));
    EXPECT_STREQ("ABCDE", strings[0]);
    EXPECT_EQ(nullptr, strings[1]);
    EXPECT_EQ(nullptr, strings[2]);
    // A single byte leaves room for the NUL alone; it replaces the 'x'.
    char one[1] = {'x'};
    EXPECT_EQ(1, extract_strings(1, product.area.fru, &product.area, 1, one, strings));
    EXPECT_EQ('\0', one[0]);
}

// ---- the default profile ----------------------------------------------------

TEST_F(Fru, DefaultProfileHoldsValidImages) {
    // The fixture has already started a server with its own profile. It is stopped, and the
    // environment variable is set before the next start, so that the new server runs on the
    // default profile.
    StopServer();
    tzkci::Simulator::Reset();
    ScopedEnv defaultMachine("SENTRID_MACHINE", DefaultProfileDirectory());
    ASSERT_EQ(0, start_dispatch_server_helper());
    shm->fromIcmb = 0x0001;
    // Inside this test the name hides the function Eeprom above.
    struct Eeprom {
        int n;
        std::vector<uint16_t> addr;
        uint8_t sa;
    };
    int images = 0;
    // Two device addresses on the own controller and one EEPROM of chassis 0x0002. That address
    // differs from the own 0x0001, so it is read from the controller's copy under the switch value
    // set in SetUp.
    for (const Eeprom& eeprom :
         {Eeprom{1, {0x20}, 0x0E}, Eeprom{1, {0x20}, 0x02}, Eeprom{3, {0x20, 0x0002, 0x20}, 0x0E}}) {
        fru_header header;
        // The address is printed as an int because a uint8_t would appear as a character.
        ASSERT_EQ(0, get_header(eeprom.n, eeprom.addr.data(), eeprom.sa, &header)) << int(eeprom.sa);
        Bytes image(256);
        // Reads all 256 bytes in pieces of up to 32, so the checksums are verified on the raw
        // image and not on an area already repaired in memory.
        ASSERT_EQ(0, read_fru_data(eeprom.n, eeprom.addr.data(), eeprom.sa, 0, 32, 256, image.data()));
        ExpectChecksumsHold(image);
        product_area product;
        ASSERT_EQ(0, get_area(eeprom.n, eeprom.addr.data(), eeprom.sa, FRU_INDEX_PRODUCT, 7, &product, &product.area));
        EXPECT_EQ("Rackline", Strings(1, product.area.fru, &product.area)[0]);
        ++images;
    }
    EXPECT_EQ(3, images);
    StopServer();
}

}  // namespace
