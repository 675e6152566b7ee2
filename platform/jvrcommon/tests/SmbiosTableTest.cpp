// The table walk and the decoder against damaged and unusual tables.
#include "platform/jvrcommon/smbios/SmbiosDecoder.h"
#include "platform/jvrcommon/smbios/SmbiosTable.h"

#include "testsupport/SmbiosBytes.h"
#include "xml/XmlObject.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

using namespace smbiosbytes;

const Bytes endOfTable = EndOfTable();
// The field bytes begin at offset 4, behind the header, and hold string numbers counted from 1.
// Here 1, 2 and 3 pick "Maker", "Box" and "SN1", while the 0 in the version's place means no
// string.
const Bytes systemInfo = Structure(1, 0x0100, {1, 2, 0, 3}, {"Maker", "Box", "SN1"});

std::string Property(const XmlObject& structure, const std::string& name, const std::string& attribute = "value") {
    for (const XmlObject* property : structure.FindObjects("property"))
        if (property->GetAttributeValue("name") == name)
            return property->GetAttributeValue(attribute, "<none>");
    return "<missing>";
}

}  // namespace

TEST(SmbiosTable, WalkStopsAtDamageAndKeepsWholeStructures) {
    struct Case {
        const char* what;
        Bytes table;
        size_t structures;
    };
    Bytes truncated = systemInfo;
    // Cutting three bytes takes away the zero bytes that close the string set, so the walk cannot
    // find where the structure ends and drops it whole.
    truncated.resize(systemInfo.size() - 3);
    Bytes lengthPastEnd = Structure(2, 0x200, {1, 2, 3});
    lengthPastEnd[1] = 200;
    Bytes tooShort = Structure(2, 0x200, {});
    // The header alone takes four bytes, so a length of 3 is impossible. The walk cannot tell
    // where the next structure starts and stops there, which is why the intact one behind it in
    // the last case is not counted.
    tooShort[1] = 3;
    const Case cases[] = {
        {"empty table", {}, 0},
        {"less than a header", {1, 4, 0}, 0},
        {"whole table", Join({systemInfo, endOfTable}), 2},
        {"no end-of-table structure", Join({systemInfo, systemInfo}), 2},
        {"bytes after the end of the table", Join({systemInfo, endOfTable, systemInfo}), 2},
        {"strings cut off", Join({systemInfo, truncated}), 1},
        {"length past the end", Join({systemInfo, lengthPastEnd}), 1},
        {"length below the header's", Join({systemInfo, tooShort, systemInfo}), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseSmbiosTable(c.table).size(), c.structures) << c.what;
}

TEST(SmbiosTable, FieldsBeyondTheStructureReadAsNothing) {
    // Two field bytes after the header make a formatted area of 6 bytes, offsets 0 to 5. Offset 4
    // names string 1; offset 5 names string 7, but the set has only one.
    std::vector<SmbiosStructure> structures = ParseSmbiosTable(Join({Structure(1, 0x0100, {1, 7}, {"Maker"})}));
    ASSERT_EQ(structures.size(), 1u);
    const SmbiosStructure& s = structures[0];
    EXPECT_EQ(s.Handle(), 0x0100);
    EXPECT_EQ(s.String(4), "Maker");
    EXPECT_EQ(s.String(5), "");  // string number beyond the set
    EXPECT_EQ(s.String(6), "");  // beyond the formatted area
    // A word at offset 5 needs bytes 5 and 6, and byte 6 lies outside. The read gives 0 and not
    // the half that is there, which would be 7.
    EXPECT_FALSE(s.Has(5, 2));
    EXPECT_EQ(s.Word(5), 0);
    EXPECT_EQ(s.QWord(0xFFFFFFF0u), 0u);
}

TEST(SmbiosDecoder, ShortStructuresGiveOnlyTheFieldsTheyHold) {
    // A version 2.0 systemInfo structure: no UUID, wake-up type, SKU or family.
    XmlObject document = DecodeSmbiosTable(Join({systemInfo, endOfTable}));
    ASSERT_EQ(document.GetNumberOfObjects(), 2u);
    const XmlObject& s = *document.GetObjectAt(0);
    EXPECT_EQ(Property(s, "manufacturer"), "Maker");
    // The version field is held, with string number 0, so its property exists and is empty. The
    // UUID and family lie beyond the 8 bytes of the structure, so theirs are left out.
    EXPECT_EQ(Property(s, "version"), "");
    EXPECT_EQ(Property(s, "serialNumber"), "SN1");
    EXPECT_EQ(Property(s, "universalUniqueID"), "<missing>");
    EXPECT_EQ(Property(s, "family"), "<missing>");
    EXPECT_EQ(document.GetObjectAt(1)->GetAttributeValue("handle"), "0xFEFF");
}

TEST(SmbiosDecoder, UnknownTypesKeepTheirBytesAndStrings) {
    XmlObject document = DecodeSmbiosTable(Structure(0xD1, 0xD100, {0x01, 0xAB, 0x02}, {"one", "two"}));
    ASSERT_EQ(document.GetNumberOfObjects(), 1u);
    const XmlObject& s = *document.GetObjectAt(0);
    EXPECT_EQ(s.GetAttributeValue("type"), "209");
    EXPECT_EQ(s.GetAttributeValue("name"), "smbiosType209");
    EXPECT_EQ(s.GetAttributeValue("caption"), "OEM-specific Type 209");
    EXPECT_EQ(Property(s, "SmbiosStructureData"), "01 AB 02");
    EXPECT_EQ(Property(s, "SmbiosStructureData", "hexData"), "1");
    EXPECT_EQ(Property(s, "string2"), "two");
}

TEST(SmbiosDecoder, MemoryModeRecordSaysWhetherDualChannelIsOn) {
    // 0xFE has every bit but the lowest set and still reads as off. Without the byte the property
    // is left out, so an absent field is not mistaken for "0".
    struct Case {
        Bytes fields;
        const char* dual;
    } cases[] = {
        {{0x01}, "1"},
        {{0x00}, "0"},
        {{0xFE}, "0"},  // only bit 0 counts
        {{}, "<missing>"},
    };
    for (const Case& c : cases) {
        XmlObject document = DecodeSmbiosTable(Structure(208, 0xD000, c.fields));
        ASSERT_EQ(document.GetNumberOfObjects(), 1u);
        const XmlObject& s = *document.GetObjectAt(0);
        EXPECT_EQ(s.GetAttributeValue("name"), "memoryMode");
        EXPECT_EQ(Property(s, "ddrDualChannelMemory"), c.dual);
    }
}

TEST(SmbiosDecoder, TextsAreMadeSafeForXml) {
    // The literal is split after \x01 because a hexadecimal escape would take the B as a further
    // digit. Control bytes and bytes that are not valid UTF-8 become '?', while the markup
    // characters must survive writing and parsing unchanged.
    XmlObject document = DecodeSmbiosTable(Structure(1, 0x0100, {1, 2, 0, 0},
                                                     {"A\x01"
                                                      "B<&\"'",
                                                      "ok\xff"}));
    XmlObject reread;
    reread.Parse(document.GetXmlString().c_str());
    const XmlObject& s = *reread.GetObjectAt(0);
    EXPECT_EQ(Property(s, "manufacturer"), "A?B<&\"'");
    EXPECT_EQ(Property(s, "productName"), "ok?");
}

TEST(SmbiosDecoder, SizesWithGranularityAndExtendedForms) {
    struct Case {
        const char* what;
        Bytes table;
        const char* property;
        const char* value;
        const char* raw;
    };
    // Memory device (type 17) fields up to the extended size at 0x1C.
    auto dimm = [](uint16_t size, uint32_t extended) {
        // The vector holds what follows the 4-byte header, so each offset from the structure's
        // start is reduced by 4. Multi-byte fields are stored low byte first.
        Bytes fields(0x24, 0);
        fields[0x0C - 4] = static_cast<uint8_t>(size);
        fields[0x0D - 4] = static_cast<uint8_t>(size >> 8);
        for (int i = 0; i < 4; ++i)
            fields[0x1C - 4 + i] = static_cast<uint8_t>(extended >> (8 * i));
        return Structure(17, 0x1100, fields);
    };
    // Cache (type 7) with installed size word at 0x09 and its successor at 0x17.
    auto cache = [](uint16_t word, uint32_t size2) {
        Bytes fields(0x17, 0);
        fields[0x09 - 4] = static_cast<uint8_t>(word);
        fields[0x0A - 4] = static_cast<uint8_t>(word >> 8);
        for (int i = 0; i < 4; ++i)
            fields[0x17 - 4 + i] = static_cast<uint8_t>(size2 >> (8 * i));
        return Structure(7, 0x0700, fields);
    };
    // The top bit selects the unit. For a DIMM, 0x8200 is 0x200 = 512 KB; for a cache, 0x8010 is
    // 16 units of 64 KB = 1024 KB. 0x7FFF and, for caches, 0xFFFF refer to the wider field:
    // 0x80000400 is 1024 units of 64 KB = 65536 KB. Raw gives a DIMM's word as stored, but a
    // cache's size converted to kilobytes.
    const Case cases[] = {
        {"DIMM counted in kilobytes", dimm(0x8200, 0), "size", "512 KB", "8200H"},
        {"DIMM of 32 GB and more", dimm(0x7FFF, 65536), "size", "65536 MB", "7FFFH"},
        {"DIMM of unknown size", dimm(0xFFFF, 0), "size", "Unknown", "FFFFH"},
        {"cache in 1 KB units", cache(0x0200, 0), "installedCacheSize", "512 KB", "200H"},
        {"cache in 64 KB units", cache(0x8010, 0), "installedCacheSize", "1 MB", "400H"},
        {"cache size 2", cache(0xFFFF, 0x80000400), "installedCacheSize", "64 MB", "10000H"},
    };
    for (const Case& c : cases) {
        XmlObject document = DecodeSmbiosTable(c.table);
        ASSERT_EQ(document.GetNumberOfObjects(), 1u) << c.what;
        EXPECT_EQ(Property(*document.GetObjectAt(0), c.property), c.value) << c.what;
        EXPECT_EQ(Property(*document.GetObjectAt(0), c.property, "raw"), c.raw) << c.what;
    }
}
