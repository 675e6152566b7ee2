// The admission of a job: who may run its tests, and whether each value it
// gives a parameter lies within the parameter's published bounds. Checked
// where every job is accepted, whichever page, script or command built it.
#include "ai/JobAdmission.h"

#include "ai/Scheduler.h"
#include "framework/NumberForms.h"
#include "ai/SchedulerNames.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "xml/TextHelpers.h"
#include "xml/Translator.h"
#include "xml/xmldef.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// The retry count of the framework: 0 is no repeat (the published default
// of several tests), so only its maximum holds.
bool OnlyMaximumHolds(const std::string& parameter) { return compare_nocase(parameter, xmldef::retries) == 0; }

// The value of the attribute named exactly so (letter case counts: a
// "Min" or "Max" with a capital is a caption of the parameter form, not a
// bound), or an empty text.
std::string ExactAttribute(const XmlObject& element, const char* name) {
    for (const XmlAttribute* a = element.BeginAttributes(); a != element.EndAttributes(); ++a)
        if (a->GetName() == name)
            return a->GetValue();
    return "";
}

std::string TestNamed(const XmlObject& runTest, const XmlObject& definition) {
    return runTest.GetAttributeValue(xmldef::device, "") + " " + definition.GetAttributeValue(xmldef::name, "");
}

// Raises the refusal of one parameter value that its published bounds do
// not allow.
void CheckParameter(const XmlObject& runTest, const XmlObject& definition, const XmlObject& parameter) {
    std::string name = parameter.GetAttributeValue(xmldef::name, "");
    const XmlAttribute* given = name.empty() ? nullptr : runTest.FindAttribute(name);
    if (!given || given->GetValue() == parameter.GetAttributeValue(xmldef::defaultValue, ""))
        return;
    std::string minText = OnlyMaximumHolds(name) ? std::string() : ExactAttribute(parameter, xmldef::min);
    std::string maxText = ExactAttribute(parameter, xmldef::max);
    long double low = 0, high = 0;
    bool hasLow = ReadParameterNumber(minText, low);
    bool hasHigh = ReadParameterNumber(maxText, high);
    if (!hasLow && !hasHigh)
        return;
    std::string allowed = hasLow && hasHigh ? minText + " - " + maxText
                          : hasLow          ? Translate("at least") + " " + minText
                                            : Translate("at most") + " " + maxText;
    std::string details = TestNamed(runTest, definition) + ": " + name + "=" + given->GetValue() + " (" +
                          Translate("allowed") + ": " + allowed + ")";
    long double value = 0;
    if (!ReadGivenParameterNumber(given->GetValue(), ExactAttribute(parameter, numberform::attribute), value))
        throw JvrError(Translate("Parameter value is not a number"), details);
    // No component reads a count below zero (the leading digit is missing,
    // or the unsigned number wraps) unless its test allows one.
    bool belowZero = value < 0 && !(hasLow && low < 0);
    if (belowZero || (hasLow && value < low) || (hasHigh && value > high))
        throw JvrError(Translate("Parameter value out of range"), details);
}

// Raises the refusal of one runTest of the job.
void CheckRunTest(const XmlObject& runTest, CommandCaller caller) {
    XmlObject copy = runTest;  // the lookup names the component as it is loaded
    XmlObject definition;
    if (!AIScheduler.GetXmlTest(copy, definition))
        return;
    if (caller != CommandCaller::Administrator && IsAdministratorTest(definition.GetAttributeValue(xmldef::name, "")))
        throw JvrError(Translate("Only the administrator may run this test"), TestNamed(runTest, definition));
    for (const XmlObject* parameter = definition.BeginObjects(); parameter != definition.EndObjects(); ++parameter)
        if (parameter->CompareTag(xmldef::parameter) == 0)
            CheckParameter(runTest, definition, *parameter);
}

}  // namespace

bool ReadParameterNumber(const std::string& text, long double& number) {
    std::string digits = text;
    bool negative = !digits.empty() && digits[0] == '-';
    if (negative)
        digits.erase(0, 1);
    uint64_t scale = 1;
    if (!digits.empty()) {
        switch (std::toupper(static_cast<unsigned char>(digits.back()))) {
        case 'K': scale = 1ull << 10; break;
        case 'M': scale = 1ull << 20; break;
        case 'G': scale = 1ull << 30; break;
        default: break;
        }
        if (scale != 1)
            digits.pop_back();
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.erase(0, 2);
    } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
        base = 16;
        digits.pop_back();
    }
    if (digits.empty())
        return false;
    uint64_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) || (base == 10 && !std::isdigit(static_cast<unsigned char>(c))))
            return false;
        unsigned digit = std::isdigit(static_cast<unsigned char>(c))
                             ? static_cast<unsigned>(c - '0')
                             : static_cast<unsigned>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        if (value > (UINT64_MAX - digit) / static_cast<unsigned>(base))
            return false;
        value = value * static_cast<unsigned>(base) + digit;
    }
    number = static_cast<long double>(value) * static_cast<long double>(scale);
    if (negative)
        number = -number;
    return true;
}

bool ReadGivenParameterNumber(const std::string& text, const std::string& form, long double& number) {
    std::string digits = text.compare(0, 1, "-") == 0 ? text.substr(1) : text;
    auto all = [](const std::string& part, bool hexadecimal) {
        return std::all_of(part.begin(), part.end(), [hexadecimal](char c) {
            auto byte = static_cast<unsigned char>(c);
            return hexadecimal ? std::isxdigit(byte) != 0 : std::isdigit(byte) != 0;
        });
    };
    if (form == numberform::prefixedHexadecimal && digits.size() > 2 && digits[0] == '0' &&
        (digits[1] == 'x' || digits[1] == 'X'))
        return all(digits.substr(2), true) && ReadParameterNumber(text, number);
    if (form == numberform::sizes && digits.size() > 1) {
        char unit = static_cast<char>(std::toupper(static_cast<unsigned char>(digits.back())));
        std::string body = digits.substr(0, digits.size() - 1);
        if (unit == 'H')
            return all(body, true) && ReadParameterNumber(text, number);
        if (unit == 'K' || unit == 'M' || unit == 'G')
            digits = body;
    }
    const std::size_t longest = 18;  // beyond no reader's range
    bool plain = !digits.empty() && digits.size() <= longest && all(digits, false) &&
                 (digits[0] != '0' || digits.size() == 1);
    return plain && ReadParameterNumber(text, number);
}

std::string RefusedJobReply(const XmlObject& job, CommandCaller caller) {
    try {
        for (const XmlObject* child = job.BeginObjects(); child != job.EndObjects(); ++child)
            if (child->CompareTag(schedname::runTest) == 0)
                CheckRunTest(*child, caller);
    } catch (const JvrError& refusal) {
        XmlObject reply = NewElement(xmldef::diagOutput);
        reply.SetAttribute(xmldef::type, std::string(RefusedJobType));
        reply.AddObject(XmlObject(refusal.GetXml()));
        return reply.GetXmlString();
    }
    return "";
}
