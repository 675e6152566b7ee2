// The rack chain, blades and component health read from the simulated rack
// (chain order, the own ICMB address, direct and cached reads and what each
// sends), and the printers' texts.
#include "tc/rack/TZKCHIF/ipmb/tests/RackFixture.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Checks what rack reads return and which controller requests they cost, then the exact text of
// the printers. Each server fixture hands its rack lines to RackServer, which starts the
// dispatcher on them, forgets the requests of the start and switches cached health on. A test then
// calls a getter and compares both the filled structure and SeenRequests(), so a right answer
// fetched by the wrong route still fails. The printer and copy_response tests need no server: they
// fill records by hand and capture the output. A, B and C are ICMB addresses, named in chain
// order.
const uint16_t A = 0x0100, B = 0x0200, C = 0x0300;

// A serial may fill its whole field and then has no NUL, so the length is bounded by the field
// size.
std::string Serial(const rack_component& entry) {
    return std::string(entry.serial_number, strnlen(entry.serial_number, sizeof entry.serial_number));
}

// The profile lists the chassis as B, A, C while their links run A, B, C, so an unsorted result
// can't pass for a sorted one.
class ChainReadBAC : public RackServer {
protected:
    ChainReadBAC() : RackServer(ChainBAC()) {}
};

TEST_F(ChainReadBAC, IsOrderedAlongTheChainAndTheFirstReadIsTheOwnAddress) {
    // The start's handshake read the rack through the cache already.
    EXPECT_EQ(B, shm->fromIcmb);
    // The start has already set the shared address. Clearing it makes the check after get_rack
    // prove that this read stored it again.
    shm->fromIcmb = 0;
    rack chain{};
    ASSERT_EQ(0, get_rack(&chain));
    ASSERT_EQ(3, chain.size);
    EXPECT_EQ(B, shm->fromIcmb);
    // Expected by links, not by read order: B is read first but belongs at position 1, since its
    // prev is A.
    const uint16_t order[] = {A, B, C};
    const char* serials[] = {"SERIAL-A", "SERIAL-B", "SERIAL-C"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order[i], int(chain.chassis[i].icmb));
        EXPECT_EQ(serials[i], Serial(chain.chassis[i]));
        // ChainBAC gives A, B and C the record ids 1, 2 and 3, so this shows that the whole entry
        // moved with its address when the chain was ordered.
        EXPECT_EQ(i + 1, int(chain.chassis[i].record_id));
        EXPECT_EQ(0x1234, int(chain.chassis[i].product_id));
        EXPECT_EQ(5, int(chain.chassis[i].fw_minor));
    }
    // A neighbour of 0 marks an end of the chain: A has no predecessor and C no successor.
    EXPECT_EQ(0, int(chain.chassis[0].prev));
    EXPECT_EQ(B, int(chain.chassis[0].next));
    EXPECT_EQ(A, int(chain.chassis[1].prev));
    EXPECT_EQ(0, int(chain.chassis[2].next));
    // Records 1 and 4 for indexes 0 to 2, and the failing record 1 of index 3.
    std::vector<SeenRequest> seen = SeenRequests();
    // Three indexes with two records each make 6, and the read that finds no index 3 makes 7. The
    // requests of the handshake don't count, because SetUp forgot them after the server's start.
    ASSERT_EQ(7u, seen.size());
    EXPECT_EQ((SeenRequest{false, 0, 4, {1, 0, 0}}), seen[0]);
    EXPECT_EQ((SeenRequest{false, 0, 4, {4, 0, 0}}), seen[1]);
    EXPECT_EQ((SeenRequest{false, 0, 4, {1, 3, 0}}), seen[6]);
}

TEST_F(ChainReadBAC, TheHandshakeLeftTheRackInTheCache) {
    rack cached{};
    cached.desc.type = Rack;
    // Only the embedded descriptor is passed, yet size and chassis are filled afterwards: the
    // cache writes the whole item through that pointer. The expected result of a hit is the item's
    // type, not 0.
    EXPECT_EQ(Rack, get_data_item_cache(&shm->the_hash_map, "D", &cached.desc));
    EXPECT_EQ(3, int(cached.size));
    EXPECT_EQ(A, int(cached.chassis[0].icmb));
}

// The links form a ring, A to B to C and back to A, so no entry has a prev of 0.
class ChainWithoutAFirst : public RackServer {
protected:
    // Each names a predecessor: no chassis starts the chain.
    ChainWithoutAFirst()
        : RackServer(ChassisLine(B, A, C, 2, "B") + ChassisLine(A, C, B, 1, "A") + ChassisLine(C, B, A, 3, "C")) {}
};

TEST_F(ChainWithoutAFirst, KeepsTheReadOrder) {
    // The capture has to exist before get_rack, which writes its message while ordering the chain.
    tzkci::OutputCapture output;
    rack chain{};
    // A chain without a start is still a successful read: the result is 0, all three entries are
    // kept, and only the printed message tells of it.
    ASSERT_EQ(0, get_rack(&chain));
    ASSERT_EQ(3, chain.size);
    EXPECT_EQ(B, int(chain.chassis[0].icmb));
    EXPECT_EQ(A, int(chain.chassis[1].icmb));
    EXPECT_EQ(C, int(chain.chassis[2].icmb));
    EXPECT_NE(std::string::npos, output.Text().find("Not found !\n"));
}

class SingleChassis : public RackServer {
protected:
    // Both neighbours are 0, so the one chassis is first and last at once. Its serial has exactly
    // 16 characters, the full width of the field.
    SingleChassis() : RackServer(ChassisLine(B, 0, 0, 2, "ABCDEFGHIJKLMNOP")) {}
};

TEST_F(SingleChassis, AControllerAnsweringOnlyIndexZeroGivesARackOfOne) {
    rack chain{};
    ASSERT_EQ(0, get_rack(&chain));
    EXPECT_EQ(1, int(chain.size));
    EXPECT_EQ(B, int(chain.chassis[0].icmb));
    // Compared as 16 raw bytes, since no NUL follows the serial within its field.
    EXPECT_EQ(0, memcmp("ABCDEFGHIJKLMNOP", chain.chassis[0].serial_number, 16));
    uint16_t icmb = 0;
    uint8_t sa = 0;
    // whoami gives both halves of the own identity: the ICMB address from the rack and the
    // requester address 0x93 from the base profile.
    EXPECT_EQ(0, whoami(&icmb, &sa));
    EXPECT_EQ(B, icmb);
    EXPECT_EQ(requester, sa);
}

// Serves both as profile words for the simulator and as the raw record for the printer test.
// Numbers are stored low byte first: 0x10 0x02 is printed as 528, 0x00 0x03 as 768 and 0xE6 0x00
// as 230.
const Bytes vornOwn = {0x11, 0x10, 0x02, 0x00, 0x00, 0x03, 0x00, 0x05, 0x00, 0x00, 0xE6,
                       0x00, 30,   60,   70,   35,   65,   75,   0x05, 0x02, 0x0A};
// Same layout as vornOwn but with another value in each printed field, so a record taken from the
// wrong chassis is noticed.
const Bytes vornRemote = {0x22, 1, 0, 0, 2, 0, 0, 3, 0, 0, 0xE7, 0, 31, 61, 71, 36, 66, 76, 0x02, 0x03, 0x01};

// B is the own chassis with three blades, C a remote one with one.
class HealthRack : public RackServer {
protected:
    // Vorn 2 exists on both B and C, the tolv only on B, the quabb and the switch only on C. The
    // failure checks below rely on these gaps, so adding a component here can break them.
    HealthRack()
        : RackServer(ChainBAC() +
                     "rack-blade 0x0200 0x0b 0x0101\n"
                     "rack-blade 0x0200 0x0b 0x0102\n"
                     "rack-blade 0x0200 0x0c 0x0103\n"
                     "rack-blade 0x0300 0x0d 0x0301\n"
                     "rack-vorn 0x0200 2" +
                     ByteWords(vornOwn) +
                     "\n"
                     "rack-vorn 0x0300 2" +
                     ByteWords(vornRemote) +
                     "\n"
                     "rack-tolv 0x0200 25 26 27 0x01 0x01 0x02\n"
                     "rack-quabb 0x0300 40 12 13 0x81 0 2 0 1\n"
                     "rack-switch 0x0300 1 2 0x10 0x80\n") {}
};

// A record takes two requests, the second with the index's top bit set: 2 becomes 0x82. A remote
// read with caching on stays local and uses command 6, with the chassis address in the data, high
// byte first (0x0300 as 0x03, 0x00). With caching off, command 4 is bridged to the chassis itself.
TEST_F(HealthRack, AVornReadSendsItsIndexThenTheSecondPart) {
    struct Case {
        const char* name;
        int n;
        uint16_t addr[3];
        int cached;
        std::vector<SeenRequest> expected;
        Bytes record;
    };
    // clang-format off
    const Case cases[] = {
        {"own", 1, {0x20}, 1, {{false, 0, 4, {3, 3, 0, 2}}, {false, 0, 4, {3, 3, 0, 0x82}}}, vornOwn},
        {"remote copy", 3, {0x20, C, 0x20}, 1,
         {{false, 0, 6, {1, 0x03, 0x00, 3, 0, 2}}, {false, 0, 6, {1, 0x03, 0x00, 3, 0, 0x82}}}, vornRemote},
        {"remote direct", 3, {0x20, C, 0x20}, 0,
         {{true, C, 4, {3, 3, 0, 2}}, {true, C, 4, {3, 3, 0, 0x82}}}, vornRemote},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, as the cases differ in it; the fixture's TearDown puts the saved
        // value back.
        set_cached_health(c.cached);
        // Without this the requests of the earlier cases would still be in the list compared
        // below.
        tzkci::RackSim::Forget();
        vorn_health health{};
        ASSERT_EQ(0, get_vorn_health(&health, c.n, c.addr, 2));
        EXPECT_EQ(c.expected, SeenRequests());
        // The vectors compare by length too, so the response structure must be exactly as long as
        // the 21-byte record, with no padding.
        EXPECT_EQ(c.record, Bytes(reinterpret_cast<uint8_t*>(&health.response),
                                  reinterpret_cast<uint8_t*>(&health.response) + sizeof health.response));
    }
}

TEST_F(HealthRack, BladeReadsOfTheOwnChassisGoDirectAndOthersToTheCopy) {
    struct Case {
        const char* name;
        int n;
        uint16_t addr[3];
        int cached;
        SeenRequest first;
        std::vector<uint16_t> products;
    };
    // The second case names the own chassis by its ICMB address: the request is then bridged, but
    // it is still command 4, even with caching on. Only C is read from the copy by command 6.
    const Case cases[] = {
        {"own, n 1", 1, {0x20}, 1, {false, 0, 4, {2, 0, 0}}, {0x0101, 0x0102, 0x0103}},
        {"own by its address", 3, {0x20, B, 0x20}, 1, {true, B, 4, {2, 0, 0}}, {0x0101, 0x0102, 0x0103}},
        {"remote copy", 3, {0x20, C, 0x20}, 1, {false, 0, 6, {2, 0x03, 0x00, 0, 0}}, {0x0301}},
        {"remote direct", 3, {0x20, C, 0x20}, 0, {true, C, 4, {2, 0, 0}}, {0x0301}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_cached_health(c.cached);
        tzkci::RackSim::Forget();
        chassis blades{};
        ASSERT_EQ(0, get_chassis(&blades, c.n, c.addr));
        ASSERT_EQ(int(c.products.size()), blades.size);
        for (size_t i = 0; i < c.products.size(); ++i)
            EXPECT_EQ(c.products[i], int(blades.blade[i].product_id));
        std::vector<SeenRequest> seen = SeenRequests();
        // Blades are read by rising index until one is refused: three blades on B cost four
        // requests, one blade on C costs two.
        ASSERT_EQ(c.products.size() + 1, seen.size());  // the last read fails
        EXPECT_EQ(c.first, seen[0]);
    }
}

TEST_F(HealthRack, HealthRecordsAndTheirFailures) {
    const uint16_t own[] = {0x20};
    const uint16_t remote[] = {0x20, C, 0x20};
    tolv_health tolv{};
    ASSERT_EQ(0, get_tolv_health(&tolv, 1, own));
    EXPECT_EQ(26, int(tolv.response.a_temp));
    // The last two profile bytes, 0x01 and 0x02, form one number with the low byte first.
    EXPECT_EQ(0x0201, int(tolv.response.redundancy_bucket));
    quabb_health quabb{};
    ASSERT_EQ(0, get_quabb_health(&quabb, 3, remote));
    EXPECT_EQ(0x81, int(quabb.response.a_fuse_status));
    EXPECT_EQ(1, int(quabb.response.net_slot_type));
    switch_health sw{};
    ASSERT_EQ(0, get_switch_health(&sw, 3, remote, 1));
    EXPECT_EQ(2, int(sw.response.product_id));
    // Again low byte first: the profile's 0x10 0x80 is read as 0x8010.
    EXPECT_EQ(0x8010, int(sw.response.bit_bucket));
    // Absent records: the controller's completion code with the module's bit.
    EXPECT_EQ(-(0xCB | 0x10000000), get_quabb_health(&quabb, 1, own));
    vorn_health vorn{};
    // The own chassis has a vorn 2 but no vorn 7, so a wrong index fails in the same way as a
    // component the chassis lacks.
    EXPECT_EQ(-(0xCB | 0x10000000), get_vorn_health(&vorn, 1, own, 7));
    chassis blades{};
    const uint16_t unknown[] = {0x20, 0x0700, 0x20};
    // No chassis has the address 0x0700. With no blade read, the refusal becomes the result; after
    // at least one blade, as in the test above, it merely ends the list and the result is 0.
    EXPECT_EQ(-(0xCB | 0x10000000), get_chassis(&blades, 3, unknown));
    EXPECT_EQ(0, int(blades.size));
}

// The default machine profile's rack: two chassis, a few components.
class DefaultProfile : public RackServer {
protected:
    // The rack lines stay empty because Profile() below replaces the whole text, base lines
    // included.
    DefaultProfile() : RackServer("") {}
    std::string Profile() const override {
        // A file that can't be opened is not reported here: it gives an empty profile.
        std::ifstream in(DEFAULT_MGMTPROC);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(DefaultProfile, HoldsASmallRack) {
    EXPECT_EQ(0x0010, shm->fromIcmb);
    rack chain{};
    ASSERT_EQ(0, get_rack(&chain));
    ASSERT_EQ(2, chain.size);
    EXPECT_EQ(0x0010, int(chain.chassis[0].icmb));
    EXPECT_EQ(0x0011, int(chain.chassis[1].icmb));
    const uint16_t own[] = {0x20};
    const uint16_t other[] = {0x20, 0x0011, 0x20};
    chassis blades{};
    EXPECT_EQ(0, get_chassis(&blades, 1, own));
    EXPECT_EQ(2, int(blades.size));
    EXPECT_EQ(0, get_chassis(&blades, 3, other));
    EXPECT_EQ(1, int(blades.size));
    vorn_health vorn{};
    // The components are split: the vorn and the tolv are asked of the own chassis, the quabb and
    // the switch of the other one.
    EXPECT_EQ(0, get_vorn_health(&vorn, 1, own, 1));
    tolv_health tolv{};
    EXPECT_EQ(0, get_tolv_health(&tolv, 1, own));
    quabb_health quabb{};
    EXPECT_EQ(0, get_quabb_health(&quabb, 3, other));
    switch_health sw{};
    EXPECT_EQ(0, get_switch_health(&sw, 3, other, 1));
    EXPECT_EQ(1, int(sw.response.product_id));
    sram_info sram{};
    // ICMB address 0 keys the letter alone (no instance): the own chassis's
    // SRAM of an instance is named by the own ICMB address.
    EXPECT_EQ(0, ipmb_get_data('S', 0x0010, 2, SramInfo, &sram.desc));
    EXPECT_EQ(0, memcmp("SRAM", sram.data, 4));
}

// ---- Printers ------------------------------------------------------------------

std::string Printed(const std::function<void()>& print) {
    // Must be constructed before print runs and read before it goes out of scope.
    tzkci::OutputCapture output;
    print();
    return output.Text();
}

const std::string tabs = "\t\t\t\t\t";

TEST(HealthPrinters, EachRecordsText) {
    rack chain{};
    // Only the first entry counts as present. The second is filled below all the same, but must
    // not show up in the text.
    chain.size = 1;
    rack_component& entry = chain.chassis[0];
    entry.record_id = 7;
    entry.manufacturer_id = 11;
    entry.product_id = 0x1234;
    entry.icmb = 0x0200;
    entry.prev = 0x0100;
    entry.next = 0x0300;
    entry.fw_major = 1;
    entry.fw_minor = 5;
    entry.power_zone = 2;
    // A printer that looked for a NUL would run on into the next entry and show X characters after
    // the P.
    memcpy(entry.serial_number, "ABCDEFGHIJKLMNOP", 16);  // all 16 used: no NUL
    chain.chassis[1].record_id = 0x5858;                  // "XX" right after it
    chain.chassis[1].manufacturer_id = 'X';

    chassis blades{};
    blades.size = 2;
    blades.blade[0] = {11, 0, 0x0101};
    blades.blade[1] = {12, 0, 0x0ABC};

    vorn_health vorn{};
    // Copies the raw bytes over the structure, so the expected text also checks the field offsets.
    memcpy(&vorn.response, vornOwn.data(), vornOwn.size());

    tolv_health tolv{};
    // 0x0201 has just bits 0 and 9 set, yet ten words are expected for it: clear bits have a word
    // of their own too.
    tolv.response = {25, 26, 27, 0x01, 0x0201};

    quabb_health quabb{};
    // In the fuse bytes a set bit means KO: 0x81 has bits 0 and 7, hence fuses 1 and 8, and the
    // network value 0x02 has bit 1, hence B. In the slot type a set bit means Active, so 0x01
    // gives A(Active) and B(Passive).
    quabb.response = {40, 12, 13, 0x81, 0x00, 0x02, 0x00, 0x01};

    switch_health frissel{}, pandrel{}, other{};
    frissel.response = {1, 0x0009};
    pandrel.response = {2, 0x8010};
    // With every status bit set the text is still empty: the product id selects the name and the
    // words, and 3 has none.
    other.response = {3, 0xFFFF};

    device_info device{};
    // The product id is split in two: 0x0D41 with a high part of 1 is 0x10D41, printed as 68929.
    // The firmware's 0x10 is printed in hex, as 3.10, but 0x51 in decimal, as 81.
    device.id = {0x20, 1, 3, 0x10, 0x51, 0xBF, 0x000B, 0, 0x0D41, 1};

    struct Case {
        const char* name;
        std::function<void()> print;
        std::string expected;
    };
    // The lambdas hold references to the records above, which must therefore live until the loop
    // has run. Manufacturer ids are expected in decimal and product ids as four hex digits (0x0ABC
    // as 0abc), except for the device, whose product id is decimal.
    const Case cases[] = {
        {"rack", [&] { print_rack(2, &chain); },
         "0. Rack Component:\n==============\n"
         "Record Id:\n" +
             tabs +
             "7\n"
             "Manufacturer ID:\n" +
             tabs +
             "11\n"
             "product ID:\n" +
             tabs +
             "1234\n"
             "Serial Number:\n" +
             tabs +
             "ABCDEFGHIJKLMNOP\n"
             "Chassis Controller FW revision:\n" +
             tabs +
             "1.05\n"
             "Power Zone:\n" +
             tabs +
             "2\n"
             "ICMB (prev, this, next):\n" +
             tabs + "(0100, 0200, 0300)\n"},
        {"chassis", [&] { print_chassis(2, &blades); },
         "0. Chassis Component:\n==============\nManufacturer ID:\n" + tabs + "11\nproduct ID:\n" + tabs +
             "0101\n"
             "1. Chassis Component:\n==============\nManufacturer ID:\n" +
             tabs + "12\nproduct ID:\n" + tabs + "0abc\n"},
        {"vorn", [&] { print_vorn_health(2, &vorn); },
         "Control Register:\n" + tabs +
             "17\n"
             "Actual Output Current:\n" +
             tabs +
             "528\n"
             "Max Output Current:\n" +
             tabs +
             "768\n"
             "Min Output Current:\n" +
             tabs +
             "5\n"
             "Line Voltage:\n" +
             tabs +
             "230\n"
             "Vorn FW revision:\n" +
             tabs +
             "2.0a\n"
             "Input Temp (curr, thresh, fail):\n" +
             tabs +
             "(30, 60, 70)\n"
             "Output Temp (curr, thresh, fail):\n" +
             tabs +
             "(35, 65, 75)\n"
             "Status:\nPSON FAIL \n"},
        {"tolv", [&] { print_tolv_health(2, &tolv); },
         "Current Temp:\n" + tabs + "25\nTemp A:\n" + tabs + "26\nTemp B:\n" + tabs +
             "27\n"
             "Status 1:\nloadbal slave \n"
             "Status 2:\nnoredmavrok redvorn redbus redbreaker redpowersub balpowersuba balpowersubb okpowersub "
             "loadshare unkpowconsump \n"},
        {"quabb", [&] { print_quabb_health(2, &quabb); },
         "Current Temp:\n" + tabs + "40\nVolt A:\n" + tabs + "12\nVolt B:\n" + tabs +
             "13\n"
             "Fuse Status A:\n1(KO) 2(OK) 3(OK) 4(OK) 5(OK) 6(OK) 7(OK) 8(KO) \n"
             "Fuse Status B:\n1(OK) 2(OK) 3(OK) 4(OK) 5(OK) 6(OK) 7(OK) 8(OK) \n"
             "Network Fuse Status A:\nA(OK) B(KO) \n"
             "Network Fuse Status B:\nA(OK) B(OK) \n"
             "Network Slot Type:\nA(Active) B(Passive) \n"},
        {"frissel", [&] { print_switch_health(2, &frissel); },
         "Switch:\n" + tabs +
             "Frissel\nStatus:\n"
             "RJ45-10absent RJ45-6present fan1ok fan2failed fan1present fan2present \n"},
        {"pandrel", [&] { print_switch_health(2, &pandrel); },
         "Switch:\n" + tabs +
             "Pandrel\nStatus:\n"
             "switchfailedpost switchprocessorok powerfault overcurrent fan1ok vrmenabled greltmissing fan2ok "
             "mainpowermgmt fullpowerdenied \n"},
        {"other switch", [&] { print_switch_health(2, &other); }, ""},
        {"device", [&] { print_device(2, &device); },
         "Id:\n" + tabs + "32\nrev:\n" + tabs + "1\nfw:\n" + tabs +
             "3.10\n"
             "IPMI:\n" +
             tabs +
             "81 (dev support bf)\n"
             "Manufacturer ID:\n" +
             tabs + "11\nProduct ID:\n" + tabs + "68929\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, Printed(c.print));
    }
}

TEST(HealthPrinters, ErrorCodes) {
    struct Case {
        int code;
        const char* expected;
    };
    // A code is the negated OR of a completion code in the low byte and reason bits above it.
    // Reason names follow each other with no space, as in transaction_timeoutoverload. The bit
    // 0x10000000 adds no text: 0xF0000000 as an int is its negative, and prints code 00 with no
    // reason.
    const Case cases[] = {
        {0, "OK.\n"},
        {0x7FFFFFFF, "General Error.\n"},
        {-0x7FFFFFFF, "General Error.\n"},
        {-(0x10000000 | 0x4000 | 0x100 | 0xC4), "Return code: c4 Reason bits: transaction_timeoutoverload\n\n"},
        {-(0x10000 | 0x200), "Return code: 00 Reason bits: transaction_nodatakey\n\n"},
        {-(0x80000 | 0x2000 | 0x0B), "Return code: 0b Reason bits: no_sequence_numberunused\n\n"},
        {int(0xF0000000u), "Return code: 00 Reason bits: \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.expected, Printed([&] { print_error_code(2, c.code); }));
    }
}

TEST(HealthResponses, CopyResponseTakesTheCompletionCodeOrTheData) {
    // The two responses differ only in byte 6, the completion code; the data starts at byte 7.
    const uint8_t good[] = {0, 0, 0, 0, 0, 0, 0x00, 0xAA, 0xBB, 0xCC};
    const uint8_t bad[] = {0, 0, 0, 0, 0, 0, 0xCB, 0xAA, 0xBB, 0xCC};
    uint8_t out[3] = {};
    EXPECT_EQ(0, copy_response(out, 1, 2, good));
    // Two bytes were asked for, so 0xCC is not copied and the third byte keeps its 0.
    EXPECT_EQ(Bytes({0xAA, 0xBB, 0}), Bytes(out, out + 3));
    // The completion code comes back negated but without the 0x10000000 bit that the getters'
    // results carry above.
    EXPECT_EQ(-0xCB, copy_response(out, 3, 3, bad));
    uint8_t untouched[3] = {};
    // With 4 as the second argument nothing is copied, yet the result is 0, so a 0 alone doesn't
    // prove that the buffer was filled.
    EXPECT_EQ(0, copy_response(untouched, 4, 3, good));
    EXPECT_EQ(Bytes(3, 0), Bytes(untouched, untouched + 3));
}

}  // namespace
