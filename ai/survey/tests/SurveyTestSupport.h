// Helpers of the survey tests: fixtures, golden files, settings.
#pragma once

#include "testsupport/ScopedEnv.h"
#include "xml/XmlObject.h"

#include <ctime>
#include <optional>
#include <string>

std::string FixturePath(const std::string& name);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
XmlObject LoadFixture(const std::string& name);

// Compares `actual` with the golden fixture; with SENTRID_UPDATE_GOLDEN set
// it rewrites the fixture instead (review the change before committing).
void ExpectGolden(const std::string& actual, const std::string& fixture);

// The Overview's caption ends with the time of the build; tests put a fixed
// text in its place.
void NormaliseOverviewTime(XmlObject& categories);

// A fixed local time zone (central Europe, with summer time) for the life
// of the object, so that dated names do not depend on the machine.
class FixedTimeZone {
public:
    FixedTimeZone();
    ~FixedTimeZone();

private:
    std::optional<ScopedEnv> zone;
};

// Sets a file's modification time.
void SetModificationTime(const std::string& path, std::time_t when);
