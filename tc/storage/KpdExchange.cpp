// The exchange every firmware test runs with the controller's diagnostic
// firmware: the link around it, the packet sent with retransmission, the
// polls for the test-done packet and the checks of what came back.
#include "tc/storage/KpdBaseTest.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/jvrcommon/base/JvrTime.h"
#include "tc/storage/KpdFwOsi.h"
#include "tc/storage/PortLocks.h"
#include "tc/storage/SerialDevice.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <cctype>
#include <cstring>
#include <optional>

namespace {

// Carries one request and its answer over one or two serial links for the tests built on it.
// RunOnLinks locks and opens the ports and hands the links to a callback, in which a test drains
// the line, sends its packet until bytes come back, and polls until an answer, the time-out or a
// cancel ends the wait. These steps share packet, sendBuffer, receiveBuffer and byteCount, and a
// later read overwrites an earlier one, so an answer has to be evaluated before the next step
// reads. Failures travel as JvrError; a false from SendAndWait means the run was cancelled.
const int maxTransmissions = 10;
const short ackPauseMs = 2000;
const short pollPauseMs = 1000;
// Bounds what CountParameter accepts, so that a long run of digits cannot overflow the arithmetic.
const long countCap = 1000000;

}  // namespace

// Reads the leading digits and ignores the rest: "12abc" gives 12. Missing text, or text that
// starts with a sign or a space, gives the fallback, while "0" is accepted as zero.
int KpdBaseTest::CountParameter(const XmlObject& command, const char* name, int fallback) {
    std::string text = command.GetAttributeValue(name, "");
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return fallback;
    long value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        value = value * 10 + (c - '0');
        // Tested after each digit, so value is at most 1000000 before the next multiplication.
        // "2000000" passes the cap on its last digit and comes back as 1000000.
        if (value > countCap)
            return static_cast<int>(countCap);
    }
    return static_cast<int>(value);
}

XmlObject KpdBaseTest::ParameterElement(const std::string& name, const std::string& caption,
                                        const std::string& description, const char* type,
                                        const std::string& defaultValue, const char* min, const char* max) {
    XmlObject parameter;
    parameter.SetTag(xmldef::parameter);
    parameter.AddAttribute(xmldef::name, name);
    parameter.AddAttribute(xmldef::caption, caption);
    parameter.AddAttribute(xmldef::description, description);
    parameter.AddAttribute(xmldef::min, min);
    parameter.AddAttribute(xmldef::max, max);
    parameter.AddAttribute(xmldef::type, type);
    parameter.AddAttribute(xmldef::defaultValue, defaultValue);
    return parameter;
}

XmlObject KpdBaseTest::TimeoutParameter(const char* defaultValue) {
    return ParameterElement(xmldef::timeout, "Timeout", Translate("Timeout period in seconds"), "int", defaultValue);
}

std::vector<XmlObject> KpdBaseTest::OwnParameters() const { return {}; }

// OwnParameters is the hook for derived tests: what they return is appended here in their order,
// and a test that does not override it adds nothing.
XmlObject KpdBaseTest::GetXmlElement() const {
    XmlObject element = TestElement();
    for (const XmlObject& parameter : OwnParameters())
        element.AddObject(parameter);
    return element;
}

namespace {

// Reads and discards what waits on the line; a line that cannot be read
// has nothing to give back.
void Discard(KpdFwOsi& link, unsigned char* buffer, unsigned int& count) {
    try {
        count = KpdBaseTest::bufferSize;
        link.RecvBytes(buffer, &count, KpdBaseTest::bufferSize);
    } catch (const JvrError&) {
    }
}

}  // namespace

// A null second means a run on one port, and the callback then gets a null partner. The callback's
// result is passed through unchanged.
bool KpdBaseTest::RunOnLinks(SerialDevice* second,
                             const std::function<bool(KpdFwOsi& link, KpdFwOsi* partner)>& exchange) {
    std::memset(sendBuffer, 0, sizeof sendBuffer);
    std::memset(receiveBuffer, 0, sizeof receiveBuffer);
    // The cast gives null both for a missing device and for one that is not a serial device, so
    // both end in the same error.
    SerialDevice* device = dynamic_cast<SerialDevice*>(GetDevice());
    if (!device)
        throw JvrError("Open Error", "");
    // No other test talks on either port until the exchange and its drain
    // are over.
    PortLocks locks({device, second});
    KpdFwOsi link(device);
    std::optional<KpdFwOsi> partner;
    if (second)
        partner.emplace(second);
    try {
        link.Open();
        if (partner)
            partner->Open();
        // Both ports are open before either controller is switched, because SetControllerDiagsMode
        // silently does nothing on a closed port.
        link.SetControllerDiagsMode();
        if (partner)
            partner->SetControllerDiagsMode();
        return exchange(link, partner ? &*partner : nullptr);
    } catch (const JvrError&) {
        // Bytes still arriving after a failure would otherwise be read by the next test on this
        // port. Discard swallows its own JvrError, so the rethrow below still reports the first
        // failure.
        Discard(link, receiveBuffer, byteCount);
        if (partner) {
            // A separate count keeps the partner's leftovers out of byteCount; receiveBuffer is
            // mere scratch space here.
            unsigned int discarded = 0;
            Discard(*partner, receiveBuffer, discarded);
        }
        throw;
    }
}

bool KpdBaseTest::RunOnLink(const std::function<bool(KpdFwOsi& link)>& exchange) {
    return RunOnLinks(nullptr, [&](KpdFwOsi& link, KpdFwOsi*) { return exchange(link); });
}

bool KpdBaseTest::RunOnLinks(SerialDevice& second,
                             const std::function<bool(KpdFwOsi& link, KpdFwOsi& partner)>& exchange) {
    // The partner can be dereferenced because a non-null second makes the other overload construct
    // it.
    return RunOnLinks(&second, [&](KpdFwOsi& link, KpdFwOsi* partner) { return exchange(link, *partner); });
}

// Unlike Discard, this lets a JvrError from the read through, since an exchange cannot start on a
// port that is not open. On a quiet line it costs the full wait for a first byte.
void KpdBaseTest::DrainLine(KpdFwOsi& link) {
    byteCount = bufferSize;
    link.RecvBytes(receiveBuffer, &byteCount, bufferSize);
    std::memset(sendBuffer, 0, sizeof sendBuffer);
    std::memset(receiveBuffer, 0, sizeof receiveBuffer);
}

// Repeats the packet, up to ten times, as long as no byte comes back on the test's own link. Bytes
// that arrive but form no valid ACK are not retried; they fail the check at the end. The partner
// gets the same packet on each attempt, but its reply affects neither the retry nor the check. The
// size must fit sendBuffer, as the copy is not bounded here.
void KpdBaseTest::SendPacket(KpdFwOsi& link, const void* bytes, unsigned int size, const ExchangeRules& rules,
                             PartnerLine* partner) {
    int attempts = 0;
    do {
        if (attempts > 0)
            SleepMS(rules.resendPauseMs);
        ++attempts;
        // byteCount has two roles in one pass: first the bytes sent, then the bytes received. Zero
        // in either role leads to another attempt.
        byteCount = size;
        std::memcpy(sendBuffer, bytes, size);
        dbgprintf("Sending command, rexmit value=%d\n", attempts);
        link.SendBytes(sendBuffer, &byteCount);
        if (partner) {
            partner->count = size;
            partner->link.SendBytes(sendBuffer, &partner->count);
        }
        SleepMS(ackPauseMs);
        if (byteCount != 0) {
            std::memset(receiveBuffer, 0, sizeof receiveBuffer);
            if (partner)
                std::memset(partner->buffer, 0, bufferSize);
            byteCount = bufferSize;
            // Reading at most ackSize bytes leaves a test-done packet that follows closely on the
            // line for PollTestDone.
            link.RecvBytes(receiveBuffer, &byteCount, ackSize);
            if (partner) {
                partner->count = bufferSize;
                partner->link.RecvBytes(partner->buffer, &partner->count, ackSize);
            }
        } else {
            dbgprintf("##################Error sending command\n");
        }
    } while (byteCount == 0 && attempts < maxTransmissions);
    if (!IsValidACK(receiveBuffer, byteCount))
        throw JvrError("No valid ACK received", "");
}

// The timeout limits the number of polls. A poll on a quiet line lasts about two seconds, one
// waiting for a first byte and one pausing. The caller sets polls to zero beforehand and hands it
// on to CheckTestDone. At least one poll takes place, even with a timeout of 0.
bool KpdBaseTest::PollTestDone(KpdFwOsi& link, const ExchangeRules& rules, int timeout, int& polls,
                               PartnerLine* partner) {
    // Clears the ACK, so that its bytes cannot be mistaken for part of the test-done packet.
    std::memset(receiveBuffer, 0, sizeof receiveBuffer);
    if (partner)
        std::memset(partner->buffer, 0, bufferSize);
    auto canceled = [&] { return rules.cancel && IsCanceled(); };
    do {
        byteCount = bufferSize;
        link.RecvBytes(receiveBuffer, &byteCount, rules.testDoneSize);
        if (partner) {
            partner->count = bufferSize;
            partner->link.RecvBytes(partner->buffer, &partner->count, rules.testDoneSize);
        }
        SleepMS(pollPauseMs);
        ++polls;
        if (rules.progress)
            SetProgress(static_cast<unsigned>(polls), static_cast<unsigned>(timeout));
    } while (byteCount == 0 && (rules.timeoutPast ? polls <= timeout : polls < timeout) && !canceled());
    // Asked again after the loop, so a cancel that coincides with an answer still counts as a
    // cancel.
    return !canceled();
}

void KpdBaseTest::CheckTestDone(const ExchangeRules& rules, int timeout, int polls) {
    // Mirrors the loop bound in PollTestDone and must change with it. With a timeout of 3, the
    // loop stops at 3 polls, or at 4 with timeoutPast, and reaching that number is the time-out.
    // It is tested before validity so that a silent controller is reported as "Timeout".
    if (rules.timeoutPast ? polls > timeout : polls >= timeout)
        throw JvrError("Timeout", "");
    dbgprintf("elapsed %d and specified %d\n", polls, timeout);
    if (!IsValidTestDone(receiveBuffer, byteCount))
        throw JvrError("Did not recieve valid response", "");
}

bool KpdBaseTest::SendAndWait(KpdFwOsi& link, const void* bytes, unsigned int size, const ExchangeRules& rules,
                              int timeout) {
    SendPacket(link, bytes, size, rules);
    int polls = 0;
    if (!PollTestDone(link, rules, timeout, polls))
        return false;
    CheckTestDone(rules, timeout, polls);
    return true;
}

bool KpdBaseTest::DoTestExchange(KpdFwOsi& link, unsigned short testId, const ExchangeRules& rules, int timeout) {
    CreateDoTestPacket(packet, testId);
    // Without the drain, leftovers of an earlier exchange would be read as the ACK.
    DrainLine(link);
    dbgprintf("struct struct_header packet size %d\n", static_cast<int>(sizeof(struct_header)));
    dbgprintf("struct data_header packet size %d\n", static_cast<int>(sizeof(data_header)));
    dbgprintf("do_test_packet size is %d\n", static_cast<int>(sizeof(do_test_packet)));
    return SendAndWait(link, &packet, sizeof packet, rules, timeout);
}

bool KpdBaseTest::PromptedExchange(KpdFwOsi& link, unsigned short testId, const std::string& prompt,
                                   const ExchangeRules& rules, int timeout) {
    CreateDoTestPacket(packet, testId);
    DrainLine(link);
    // The packet goes out after the operator confirms, so the test does not start before they are
    // ready to watch.
    PromptUser(prompt, Translate("Ok"), "", "", "");
    return SendAndWait(link, &packet, sizeof packet, rules, timeout);
}

// The prompt is shown as it is given, so the caller translates it; question and failure are
// translated here.
bool KpdBaseTest::OperatorJudgedRun(const XmlObject& command, unsigned short testId, const std::string& prompt,
                                    const char* question, const char* failure) {
    const int defaultTimeout = 120;
    int timeout = CountParameter(command, xmldef::timeout, defaultTimeout);
    ExchangeRules rules;
    return RunOnLink([&](KpdFwOsi& link) {
        if (!PromptedExchange(link, testId, prompt, rules, timeout))
            return false;
        // The firmware's own error count is looked at before the operator is asked for a verdict.
        if (GetNoOffErrors(receiveBuffer) != 0)
            ProcessKpdErrorCode(GetReturnCode(receiveBuffer));
        // PromptUser's result is the position of the chosen button, counted from 0: Yes is 0, No
        // is 1.
        const int no = 1;
        if (PromptUser(Translate(question), Translate("Yes"), Translate("No"), "", "") == no)
            throw JvrError(Translate(failure), "");
        return true;
    });
}

// The text starts at offset 16 of receiveBuffer and ends at the first zero byte or after limit
// characters, so the packet need not terminate it. The limit plus 16 must stay within bufferSize.
std::string KpdBaseTest::ReturnedText(unsigned short limit) const {
    const char* data = reinterpret_cast<const char*>(receiveBuffer + 16);
    return std::string(data, strnlen(data, limit));
}
