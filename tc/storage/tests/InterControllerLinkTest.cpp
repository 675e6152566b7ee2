// The inter-controller link test on two simulated controllers, commPort0
// (the test's own port, A) and commPort1 (B): the second port's checks
// before any port is touched, the same frames on both lines, only A's
// answers counting, both lines drained on an error, and the time-out edge.
#include "tc/storage/tests/FirmwareRun.h"

#include <gtest/gtest.h>

using storagetest::Answer;
using storagetest::FirmwareRun;
using storagetest::Outcome;
using storagetest::PartnerPort;

namespace {

const unsigned short iclId = 56;
const char* const iclTest = "KpdIclConnectivityTest";
const char* const partnerNode = "/dev/ttyS1";

class LinkRun {
public:
    explicit LinkRun(const kpdsim::Options& partnerOptions = kpdsim::Options())
        : run(kpdsim::Options(), storagetest::twoLines), partner(run.port, partnerOptions) {}

    kpdsim::Simulator& A() { return run.port.simulator; }
    kpdsim::Simulator& B() { return partner.simulator; }

    FirmwareRun run;
    PartnerPort partner;
};

TEST(InterControllerLinkTest, SecondPortIsCheckedBeforeAnyPortIsTouched) {
    struct Case {
        const char* more;
        const char* caption;
    } cases[] = {
        {"secPort='commPort0'", "Can not be the same port"},
        {"secPort=''", "Must specify a second port"},
        {"", "Must specify a second port"},
        {"secPort='commPort7'", "Must specify a second port"},
        {"secPort='/dev/ttyS1'", "Must specify a second port"},
        {"secPort='commport1'", "Must specify a second port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more);
        LinkRun link;
        Outcome outcome = link.run.Run(iclTest, c.more);
        EXPECT_EQ(outcome.status, "failed");
        EXPECT_EQ(outcome.caption, c.caption);
        EXPECT_EQ(outcome.details, "");
        for (kpdsim::Simulator* line : {&link.A(), &link.B()}) {
            EXPECT_TRUE(line->ModemLineLog().empty());
            EXPECT_TRUE(line->Packets().empty());
        }
    }
}

// The offered partner is the next port of the component, so that a machine
// with a controller on each port passes with the default.
TEST(InterControllerLinkTest, OfferedDefaultIsTheNextPortAndPasses) {
    LinkRun link;
    XmlObject identified(link.run.component.ExecuteXMLCommand("<id/>"));
    const XmlObject* test = identified.FindFirstMatch("device/test", std::string("@name='") + iclTest + "'");
    ASSERT_NE(test, nullptr);
    const XmlObject* second = test->FindFirstMatch(xmldef::parameter, "@name='secPort'");
    ASSERT_NE(second, nullptr);
    std::string offered = second->GetAttributeValue(xmldef::defaultValue, "");
    EXPECT_EQ(offered, "commPort1");
    Outcome outcome = link.run.Run(iclTest, "secPort='" + offered + "'");
    EXPECT_EQ(outcome.status, "passed") << outcome.caption;
}

TEST(InterControllerLinkTest, BothLinesHearTheSameFramesAndOnlyAsAnswerCounts) {
    struct Case {
        const char* what;
        kpdsim::AckKind ack;    // A's
        unsigned char errors;   // A's
        unsigned char bErrors;  // B's
        bool bSilent;
        const char* caption;  // empty: passes
        size_t sends;
    } cases[] = {
        {"both answer", kpdsim::AckKind::Valid, 0, 0, false, "", 1},
        {"B reports an error", kpdsim::AckKind::Valid, 0, 1, false, "", 1},
        {"B silent", kpdsim::AckKind::Valid, 0, 0, true, "", 1},
        {"A reports an error", kpdsim::AckKind::Valid, 1, 0, false,
         "The firmware is not able to allocate memory needed for Fiber Manager initialization. (2 Gbit)", 1},
        {"A's ACK garbled", kpdsim::AckKind::Garbled, 0, 0, false, "No valid ACK received", 1},
        {"A silent", kpdsim::AckKind::Missing, 0, 0, false, "No valid ACK received", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kpdsim::Options partnerOptions;
        partnerOptions.noAck = c.bSilent;
        LinkRun link(partnerOptions);
        kpdsim::Answer a = Answer(iclId);
        a.ack = c.ack;
        a.errorCount = c.errors;
        a.returnCode = 223;
        link.A().SetAnswer(iclId, a);
        kpdsim::Answer b = Answer(iclId);
        b.errorCount = c.bErrors;
        b.returnCode = 223;
        link.B().SetAnswer(iclId, b);
        Outcome outcome = link.run.Run(iclTest, "secPort='commPort1'");
        EXPECT_EQ(outcome.status, *c.caption ? "failed" : "passed");
        EXPECT_EQ(outcome.caption, c.caption);
        std::vector<kpdsim::Bytes> sentA = link.A().Packets();
        EXPECT_EQ(sentA.size(), c.sends);
        EXPECT_EQ(link.B().Packets(), sentA) << "B gets every frame A gets";
        for (const kpdsim::Bytes& frame : sentA) {
            EXPECT_EQ(frame.size(), 19u);
            EXPECT_EQ(frame, sentA.front());
        }
        EXPECT_EQ(link.B().TestIds(), std::vector<unsigned short>(c.sends, iclId));
        // Each port's open, then diagnostics mode, on its own line.
        const std::vector<std::string> lines{"DTR off", "RTS on", "DTR off", "RTS on"};
        EXPECT_EQ(link.A().ModemLineLog(), lines);
        EXPECT_EQ(link.B().ModemLineLog(), lines);
        if (*c.caption) {
            EXPECT_EQ(link.run.BytesLeft(), 0u) << "A drained";
            EXPECT_EQ(link.run.BytesLeft(partnerNode), 0u) << "B drained";
        }
    }
}

TEST(InterControllerLinkTest, ReplyInThePollThatReachesTheTimeoutIsATimeout) {
    for (int poll : {3, 2}) {
        SCOPED_TRACE("reply in poll " + std::to_string(poll));
        LinkRun link;
        link.A().SetAnswer(iclId, Answer(iclId, poll));
        Outcome outcome = link.run.Run(iclTest, "secPort='commPort1' timeout='3'");
        EXPECT_EQ(outcome.caption, poll == 3 ? "Timeout" : "");
        EXPECT_EQ(link.run.PausesOf(1000), static_cast<size_t>(poll));
        EXPECT_EQ(link.run.BytesLeft(), 0u);
        EXPECT_EQ(link.run.BytesLeft(partnerNode), 0u);
    }
}

TEST(InterControllerLinkTest, CancelWhilePollingEndsWithoutAnError) {
    LinkRun link;
    link.A().SetAnswer(iclId, Answer(iclId, -1));
    link.run.CancelAtSecondPause(2);
    Outcome outcome = link.run.Run(iclTest, "secPort='commPort1' timeout='6'");
    EXPECT_EQ(outcome.status, "canceled");
    EXPECT_EQ(outcome.caption, "");
}

}  // namespace
