// Durations, times and dates as texts in the format of the translator's
// current language ("fr", "it", "de", "es", "ja"; anything else uses the
// default format). A time of 0 means now.
#pragma once

#include "xml/textxml_api.h"

#include <string>

TEXTXML_API std::string GetElapsedTimeString(unsigned long seconds);
TEXTXML_API std::string GetTimeString(long time);
TEXTXML_API std::string GetDateString(long time);
TEXTXML_API std::string GetLongDateString(long time);
TEXTXML_API std::string GetTimeDateString(long time);
TEXTXML_API std::string GetLongTimeDateString(long time);
