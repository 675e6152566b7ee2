// The plain text tags of the diagnostics pages: product, edition, modes,
// version, build time, copyright and description.
#include "ui/vek/private/sentrid/extension/DiagTags.h"

#include "xml/DateStrings.h"
#include "ui/vek/private/sentrid/extension/DiagVekServer.h"
#include "framework/ProductVersion.h"
#include "xml/Translator.h"

#include <cstdio>
#include <cstring>

namespace {

// ProductName hands this text to the writer as the format itself, so it must hold no percent sign.
const char* const productName = "Orvane Perceva Diagnostics";
const char* const copyrightNotice = "&copy; 2024 Orvane Systems";

// __DATE__ is "Mmm dd yyyy" with a blank before a one-digit day.
std::string BuildDateText() {
    // Three letters and the end mark fill the array exactly, which is why the scan below stops at
    // %3s.
    char month[4] = "";
    int day = 0, year = 0;
    // The %d conversions skip leading blanks, so "Jan  5 2024" is read as Jan, 5 and 2024 and
    // comes back as "Jan 5 2024".
    std::sscanf(__DATE__, "%3s %d %d", month, &day, &year);
    char text[32];
    std::snprintf(text, sizeof text, "%s %d %d", month, day, year);
    return text;
}

}  // namespace

int DateAndTime(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, GetLongDateString(0));
}

int ProductName(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    writer(ecb, productName);
    return 1;
}

int ProductEdition(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Tested first, so a boot CD shows no edition even when QUILLON is set as well.
    if (IsBootCdMode())
        return WriteTagText(ecb, writer, "");
    return WriteTagText(ecb, writer, Translate(IsQuillonMode() ? "Kelvora edition" : "Online edition"));
}

int AdvancedMode(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, Translate("Advanced Mode"));
}

int AdvancedModeCheck(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // With the flag off the tag still writes, but an empty text; AdvancedMode writes the label
    // whatever the flag says.
    return WriteTagText(ecb, writer, DiagVekServer::advancedMode ? Translate("Advanced Mode") : std::string());
}

int AdvancedModePrompt1(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // The compiler joins the pieces into one string before Translate gets it, so the blank at the
    // end of a piece belongs to the message.
    return WriteTagText(ecb, writer,
                        Translate(
                            "WARNING: You have entered Orvane Perceva Diagnostics Advanced Mode. Using the Advanced "
                            "Mode allows for the execution of data destructive tests.  If you continue, there is a "
                            "danger that data on this system will be lost or damaged.  Do you wish to continue "
                            "running in Advanced Mode?"));
}

int AdvancedModePrompt2(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer,
                        Translate(
                            "WARNING:  There is a risk of loss of data if you continue. Do you wish to continue with "
                            "Perceva Diagnostics Advanced Mode?"));
}

int UserMode(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, Translate("User Mode"));
}

int JvrVersion(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, Translate("Version") + " " + SENTRID_PRODUCT_VERSION);
}

int BuildDate(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, BuildDateText());
}

// __TIME__, like __DATE__, is fixed when this source file is compiled; a build that reuses its
// object file keeps the earlier values.
int BuildTime(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) { return WriteTagText(ecb, writer, __TIME__); }

int Copyright(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    return WriteTagText(ecb, writer, Translate("Copyright") + " " + copyrightNotice);
}

int Description(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, int) {
    // Survey-only mode leaves out the clause about tests, in step with TabShown, which then hides
    // the Test tab.
    return WriteTagText(ecb, writer,
                        Translate(
                            DiagVekServer::surveyOnlyEnvior
                                ? "This utility displays information about your system's hardware and software "
                                  "configuration"
                                : "This utility displays information about your system's hardware and software "
                                  "configuration, and performs system and component tests to ensure your system is "
                                  "operating properly."));
}

// One empty string, not an empty list: a loop over the result runs once.
std::list<std::string> SingleEmptyList() { return std::list<std::string>(1); }

// The text travels as the argument of "%s", so a percent sign in a translation is not read as a
// conversion. The result is 1 whatever the writer does.
int WriteTagText(EXTENSION_CONTROL_BLOCK* ecb, TagWriter writer, const std::string& text) {
    writer(ecb, "%s", text.c_str());
    return 1;
}
