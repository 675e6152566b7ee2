// The rack-information cache against the simulated rack: keys and the
// addresses they carry, fresh and stale items by a clock of the test's own,
// type mismatches, items shared with a client process, removing a chassis,
// SRAM and device-id items, and the descriptor printers.
#include "tc/rack/TZKCHIF/ipmb/tests/RackFixture.h"

#include <cstring>
#include <memory>

namespace {

const uint16_t A = 0x0100, B = 0x0200, C = 0x0300;

std::string Key(char letter, uint16_t icmb, uint8_t instance) {
    char key[MIB_KEY_SIZE];
    make_key(key, letter, icmb, instance);
    return key;
}

TEST(MibtableKeys, AreTheLetterTheAddressAndTheInstance) {
    struct Case {
        char letter;
        uint16_t icmb;
        uint8_t instance;
        const char* key;
    };
    // The address is four lower-case hex digits, followed by a dot and two digits for the
    // instance; instance 0 drops the suffix.
    const Case cases[] = {
        {'P', 0x0123, 5, "P0123.05"},
        {'P', 0, 0, "P"},
        {'D', 0x0123, 0, "D0123"},
        {'H', 0xBEEF, 0x85, "Hbeef.85"},
        // Address 0 is the letter alone, with or without an instance.
        {'P', 0, 5, "P"},
        {'H', 0, 0x85, "H"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, Key(c.letter, c.icmb, c.instance));
}

// Instances 1 to 19 have an address. Instance 19 maps to 0x00, so a caller must compare with 0xFF,
// not zero, to recognise one that has none.
TEST(MibtableKeys, InstancesAndTheirEepromAddresses) {
    EXPECT_EQ(0x0E, get_rack_i2c_addr(1));
    EXPECT_EQ(0x3A, get_rack_i2c_addr(4));
    EXPECT_EQ(0x00, get_rack_i2c_addr(19));
    EXPECT_EQ(0xFF, get_rack_i2c_addr(0));
    EXPECT_EQ(0xFF, get_rack_i2c_addr(20));
}

// These 21 bytes follow the 12-byte descriptor in a VornHealth item, which makes its size 33. Byte
// 10, 0xE6, is read back as line_voltage.
const Bytes vorn5 = {1, 2, 0, 0, 3, 0, 0, 4, 0, 0, 0xE6, 0, 30, 60, 70, 35, 65, 75, 1, 2, 3};

// Chain A, B, C with B the own chassis.
class Cache : public RackServer {
protected:
    // Chassis B gets two blades and C one, which the chassis items below count. The SRAM record
    // has 18 values, two more than a read of instance 5 returns.
    Cache()
        : RackServer(ChainBAC() +
                     "rack-blade 0x0200 0x0b 0x0101\n"
                     "rack-blade 0x0200 0x0b 0x0102\n"
                     "rack-blade 0x0300 0x0d 0x0301\n"
                     "rack-vorn 0x0200 5" +
                     ByteWords(vorn5) +
                     "\n"
                     "rack-vorn 0x0300 2" +
                     ByteWords(vorn5) +
                     "\n"
                     "rack-sram 0x0200 5 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n") {}

    // The clock is set outside the fixture object and would outlast it, so it is reset after each
    // test, including one that stopped at a failed assertion.
    void TearDown() override {
        mibtable_set_clock(nullptr);
        RackServer::TearDown();
    }

    str2void* Map() { return &shm->the_hash_map; }

    // Static because Clock is handed over as a plain function without an object. The value carries
    // over between tests, so a test that installs Clock sets it first.
    static time_t now;
    static time_t Clock() { return now; }
};

time_t Cache::now = 0;

TEST_F(Cache, KeysNameTheirAddress) {
    struct Case {
        const char* key;
        int result;
        int n;
        std::vector<uint16_t> addr;
        int instance;
    };
    // A chassis other than the own one takes three hops: 0x20, its ICMB address, then the final
    // target. The own chassis, or address 0, needs only the target. Bit 7 of the instance turns
    // that target from 0x20 to 0 and is then removed: 0x85 yields instance 5. A malformed key
    // gives -0x10000.
    const Case cases[] = {
        {"H0123.85", 0, 3, {0x20, 0x0123, 0}, 5},
        {"H0123.05", 0, 3, {0x20, 0x0123, 0x20}, 5},
        {"P0200.05", 0, 1, {0x20}, 5},  // the own chassis
        {"P0200.85", 0, 1, {0}, 5},
        {"P0000.03", 0, 1, {0x20}, 3},
        {"P", 0, 1, {0x20}, 0},
        {"D0300", 0, 3, {0x20, C, 0x20}, 0},
        {"", -0x10000, 0, {}, 0},
        {"P01g3.05", -0x10000, 0, {}, 0},
        {"P0123:05", -0x10000, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Starting at -1 proves that instance 0 is really written for keys without a suffix.
        int n = 0, instance = -1;
        uint16_t addr[3] = {};
        ASSERT_EQ(c.result, key_to_addr(c.key, &n, addr, &instance));
        if (c.result != 0)
            continue;
        EXPECT_EQ(c.n, n);
        EXPECT_EQ(c.addr, std::vector<uint16_t>(addr, addr + n));
        EXPECT_EQ(c.instance, instance);
    }
}

TEST_F(Cache, AnInstanceWithBit7GoesToAddressZero) {
    int direct = tzkci::Simulator::Count(0x30, 4);
    vorn_health vorn{};
    ASSERT_EQ(0, ipmb_get_data('H', B, 0x85, VornHealth, &vorn.desc));
    EXPECT_EQ(direct + 2, tzkci::Simulator::Count(0x30, 4));  // not carried by Send Message
    EXPECT_EQ((std::vector<SeenRequest>{{false, 0, 4, {3, 3, 0, 5}}, {false, 0, 4, {3, 3, 0, 0x85}}}), SeenRequests());
    EXPECT_EQ(VornHealth, int(vorn.desc.type));
    EXPECT_EQ(33, int(vorn.desc.size));
    EXPECT_EQ(0xE6, int(vorn.response.line_voltage));
    // A remote chassis's health comes from the controller's copy.
    tzkci::RackSim::Forget();
    ASSERT_EQ(0, ipmb_get_data('H', C, 2, VornHealth, &vorn.desc));
    // The chassis address goes high byte first, 0x0300 as 0x03, 0x00, and the last byte is the
    // instance. Since the record was cleared just before, entry 0 is the first request of this
    // fetch.
    EXPECT_EQ((SeenRequest{false, 0, 6, {1, 0x03, 0x00, 3, 0, 2}}), SeenRequests().at(0));
}

TEST_F(Cache, AnItemIsFreshForItsMaximumAge) {
    now = time(nullptr);
    mibtable_set_clock(Clock);
    chassis blades{};
    ASSERT_EQ(0, ipmb_get_data('H', B, 0, Chassis, &blades.desc));
    EXPECT_EQ(2, int(blades.size));
    EXPECT_EQ(int32_t(now), int(blades.desc.access));
    size_t reads = SeenRequests().size();
    EXPECT_EQ(3u, reads);

    now += 30;
    chassis again{};
    ASSERT_EQ(0, ipmb_get_data_ex('H', B, 0, Chassis, &again.desc, 60));
    EXPECT_EQ(reads, SeenRequests().size());  // the cached copy
    // The comparison includes desc.access, so a cached read returns the original fetch time and
    // does not renew the item.
    EXPECT_EQ(0, memcmp(&blades, &again, sizeof blades));

    now += 60;  // 90 s after the fetch
    ASSERT_EQ(0, ipmb_get_data_ex('H', B, 0, Chassis, &again.desc, 60));
    EXPECT_EQ(2 * reads, SeenRequests().size());
    EXPECT_EQ(int32_t(now), int(again.desc.access));

    // The longest age always fetches.
    ASSERT_EQ(0, ipmb_get_data('H', B, 0, Chassis, &again.desc));
    EXPECT_EQ(3 * reads, SeenRequests().size());
}

TEST_F(Cache, AnotherTypeUnderTheKeyIsRefused) {
    chassis blades{};
    ASSERT_EQ(0, ipmb_get_data('H', B, 0, Chassis, &blades.desc));
    rack chain{};
    EXPECT_EQ(int(0xC0000000u), ipmb_get_data_ex('H', B, 0, Rack, &chain.desc, 60));
    // A smaller item's buffer asked under the key of the start's rack item
    // gets that item's descriptor only.
    auto small = std::make_unique<chassis>();
    EXPECT_EQ(int(0xC0000000u), ipmb_get_data_ex('D', 0, 0, Chassis, &small->desc, 60));
    EXPECT_EQ(Rack, int(small->desc.type));
    EXPECT_EQ(0, int(small->size));
}

TEST_F(Cache, AnItemTheServerStoredIsReadByAClient) {
    chassis blades{};
    ASSERT_EQ(0, ipmb_get_data('H', C, 0, Chassis, &blades.desc));
    ASSERT_EQ(1, blades.size);
    // Clears the requests of the server's own fetch, so the empty list at the end shows that the
    // client's read caused no traffic.
    tzkci::RackSim::Forget();
    ClientProcess client({"H", "0x0300", "0", "2", "3600"});
    EXPECT_EQ("started 0", client.ReadLine());
    std::string expected = "result 0" + std::string();
    char hex[4];
    // Every byte of the item is compared, descriptor and access time included. Each step writes a
    // space, two digits and the terminator, which fills hex exactly.
    for (size_t i = 0; i < sizeof blades; ++i) {
        snprintf(hex, sizeof hex, " %02x", reinterpret_cast<uint8_t*>(&blades)[i]);
        expected += hex;
    }
    EXPECT_EQ(expected, client.ReadLine());
    EXPECT_EQ(0, client.Wait(10000));
    EXPECT_TRUE(SeenRequests().empty());
}

TEST_F(Cache, RemovingAChassisForgetsItsTwentyKeys) {
    tolv_health item{};
    init_descriptor(&item.desc, TolvHealth);
    // The twenty are P instances 1 to 10, H instances 1 to 8, and H and D without instance. The
    // kept keys lie just outside: P 11, H 9, the S key of C, and two keys of B.
    std::vector<std::string> gone,
        kept = {Key('P', C, 11), Key('H', C, 9), Key('D', B, 0), Key('H', B, 1), Key('S', C, 0)};
    for (int instance = 1; instance <= 10; ++instance)
        gone.push_back(Key('P', C, uint8_t(instance)));
    for (int instance = 1; instance <= 8; ++instance)
        gone.push_back(Key('H', C, uint8_t(instance)));
    gone.push_back(Key('H', C, 0));
    gone.push_back(Key('D', C, 0));
    ASSERT_EQ(20u, gone.size());
    for (const std::vector<std::string>* keys : {&gone, &kept})
        for (const std::string& key : *keys)
            ASSERT_EQ(0, set_data_item_cache(Map(), key.c_str(), &item.desc)) << key;
    EXPECT_EQ(0, ipmb_remove_chassis(C));
    for (const std::string& key : gone) {
        // The wanted type must be in the descriptor before the call. The result is the type found,
        // or 0 when the key is absent, so 0 here does not mean success.
        tolv_health found{};
        found.desc.type = TolvHealth;
        EXPECT_EQ(0, get_data_item_cache(Map(), key.c_str(), &found.desc)) << key;
    }
    for (const std::string& key : kept) {
        tolv_health found{};
        found.desc.type = TolvHealth;
        EXPECT_EQ(TolvHealth, get_data_item_cache(Map(), key.c_str(), &found.desc)) << key;
    }
}

TEST_F(Cache, SramIsReadAndWrittenByInstance) {
    sram_info sram{};
    ASSERT_EQ(0, ipmb_get_data('S', B, 5, SramInfo, &sram.desc));
    Bytes expected(100, 0);
    for (int i = 0; i < 16; ++i)  // instance 5 holds 16 bytes
        expected[size_t(i)] = uint8_t(i + 1);
    EXPECT_EQ(expected, Bytes(sram.data, sram.data + 100));

    sram_info written{};
    for (int i = 0; i < 100; ++i)
        written.data[i] = uint8_t(0xA0 + i);
    ASSERT_EQ(0, ipmb_set_data('S', C, 6, SramInfo, &written.desc));
    Bytes stored = tzkci::RackSim::SramOf(C, 6);
    ASSERT_GE(stored.size(), 9u);
    EXPECT_EQ(Bytes(written.data, written.data + 8), Bytes(stored.begin(), stored.begin() + 8));
    EXPECT_EQ(0, stored[8]);  // instance 6 holds 8 bytes
    // The cache keeps all 100 bytes as they were handed over, although the controller stored only
    // 8. A match over the full length therefore shows that this read came from the cache.
    sram_info cached{};
    ASSERT_EQ(0, ipmb_get_data_ex('S', C, 6, SramInfo, &cached.desc, 60));
    EXPECT_EQ(0, memcmp(written.data, cached.data, sizeof cached.data));

    // No chassis has address 0x0700. Errors are negative, so the code is negated before its SRAM
    // bit is tested.
    int result = ipmb_get_data('S', 0x0700, 5, SramInfo, &sram.desc);
    EXPECT_LT(result, 0);
    EXPECT_EQ(TZKCI_ERR_SRAM, -result & TZKCI_ERR_SRAM);
}

TEST_F(Cache, TheDeviceIdOfAController) {
    device_info device{};
    ASSERT_EQ(0, ipmb_get_data('I', 0, 0, IdInfo, &device.desc));
    EXPECT_EQ(0x20, int(device.id.id));
    EXPECT_EQ(0x81, int(device.id.rev));
    EXPECT_EQ(5, int(device.id.fw_rev_maj));
    EXPECT_EQ(0x12, int(device.id.fw_rev_min));
    EXPECT_EQ(0xBF, int(device.id.ipmi_dev_support));
    EXPECT_EQ(0, int(device.id.man_id_lo));
}

// Captures only what the callback prints, which lets a test compare the output of two printers
// without spelling out the text.
std::string Printed(const std::function<void()>& print) {
    tzkci::OutputCapture output;
    print();
    return output.Text();
}

TEST(MibtablePrinters, DescriptorAndItemByType) {
    sram_info sram{};
    sram.desc = {SramInfo, int32_t(sizeof sram), 1000000000};
    for (int i = 0; i < 100; ++i)
        sram.data[i] = uint8_t(i);
    // The expected time is formatted at run time because ctime_r uses the local time zone. Its
    // text already ends in a newline, so the one appended below leaves an empty line.
    time_t access = 1000000000;
    char text[64];
    ASSERT_NE(nullptr, ctime_r(&access, text));
    EXPECT_EQ("Type: 11\nSize: 112\nAccess: " + std::string(text) + "\n",
              Printed([&] { print_descriptor(2, &sram.desc); }));

    EXPECT_EQ(Printed([&] { print_buffer(2, sram.data, 100); }),
              Printed([&] { print_descriptor_type(2, &sram.desc); }));
    rack chain{};
    init_descriptor(&chain.desc, Rack);
    EXPECT_EQ(272, int(chain.desc.size));
    chain.size = 1;
    chain.chassis[0].icmb = 0x0200;
    EXPECT_EQ(Printed([&] { print_rack(2, &chain); }), Printed([&] { print_descriptor_type(2, &chain.desc); }));
    // Guards the comparison above, which would also hold if both printers wrote nothing.
    EXPECT_NE("", Printed([&] { print_descriptor_type(2, &chain.desc); }));
    EXPECT_EQ("", Printed([&] { print_descriptor_type(2, nullptr); }));
}

TEST(MibtablePrinters, SizesByType) {
    struct Case {
        ComponentType type;
        int size;
    };
    // Sizes include the descriptor, and 33 and 15 show that no padding is counted. An unknown type
    // is still stored, with size 0.
    const Case cases[] = {{Rack, 272},        {Chassis, 56},   {VornHealth, 33}, {TolvHealth, 18}, {QuabbHealth, 20},
                          {SwitchHealth, 15}, {SramInfo, 112}, {IdInfo, 24},     {XUnknown, 0}};
    for (const Case& c : cases) {
        descriptor d{};
        init_descriptor(&d, c.type);
        EXPECT_EQ(int(c.type), int(d.type));
        EXPECT_EQ(c.size, int(d.size)) << c.type;
    }
}

TEST_F(Cache, AFruItemOfAnInstanceWithoutEepromSendsNothing) {
    // Taken as a baseline because the fixture may already have sent requests. Instances 20 and 0
    // lie outside the range 1 to 19 that has EEPROM addresses.
    size_t before = RequestsBesidesMessagePolls();
    fru_product_area product{};
    EXPECT_EQ(-0x10000, ipmb_get_data('P', B, 20, ProductArea, &product.desc));
    fru_multi_area multi{};
    EXPECT_EQ(-0x10000, ipmb_get_data('P', C, 0, MultiArea, &multi.desc));
    // ICMB address 0 keys the letter alone: no instance, so no EEPROM.
    EXPECT_EQ(-0x10000, ipmb_get_data('P', 0, 3, ProductArea, &product.desc));
    EXPECT_EQ(before, RequestsBesidesMessagePolls());
    // The refused request must not leave an entry under its key either.
    EXPECT_EQ(0, get_data_item_cache(Map(), Key('P', B, 20).c_str(), &product.desc));
}

}  // namespace
