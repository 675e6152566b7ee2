/*
 * Gives the survey tests their fixture access, golden comparison and fixed clock settings. Golden
 * checks read through the same path and text helpers that rewrite the fixtures in update mode.
 * Load and comparison failures are recorded in the running test, which then continues.
 */
#include "ai/survey/tests/SurveyTestSupport.h"

#include "xml/xmldef.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

std::string FixturePath(const std::string& name) { return std::string(SURVEY_FIXTURES) + "/" + name; }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

XmlObject LoadFixture(const std::string& name) {
    XmlObject document;
    if (!document.LoadFromFile(FixturePath(name)))
        ADD_FAILURE() << "cannot load fixture " << name;
    return document;
}

void ExpectGolden(const std::string& actual, const std::string& fixture) {
    // The variable's presence is enough, whatever its value; nothing is compared in that mode.
    if (std::getenv("SENTRID_UPDATE_GOLDEN")) {
        WriteText(FixturePath(fixture), actual);
        return;
    }
    EXPECT_EQ(ReadText(FixturePath(fixture)), actual) << "differs from fixture " << fixture;
}

void NormaliseOverviewTime(XmlObject& categories) {
    for (XmlObject* category : categories.FindObjects(xmldef::category))
        if (category->GetAttributeValue(xmldef::name, "") == xmldef::overview) {
            std::string caption = category->GetAttributeValue(xmldef::caption, "");
            ASSERT_EQ(0u, caption.find("Overview - ")) << caption;
            category->SetAttribute(xmldef::caption, std::string("Overview - <time of the build>"));
        }
}

FixedTimeZone::FixedTimeZone() {
    // POSIX offsets count westward, so CET-1 is one hour ahead of UTC.
    zone.emplace("TZ", std::string("CET-1CEST,M3.5.0,M10.5.0/3"));
    tzset();
}

FixedTimeZone::~FixedTimeZone() {
    // The override must end before tzset, which reads TZ from the environment as it then stands.
    zone.reset();
    tzset();
}

void SetModificationTime(const std::string& path, std::time_t when) {
    struct utimbuf times {
        when, when
    };
    ASSERT_EQ(0, utime(path.c_str(), &times)) << path;
}
