// The local access keys of the web server's generated settings file
// (tzkwexdx.ini in the home-page directory of the base directory, section
// "WEXDConfiguration"), set for a while and put back as they were.
#pragma once

#include <string>

// Sets "LocalAccessEnabled" to the text, or removes the key for an empty
// text; returns the value the key had (empty when it had none).
std::string SetLocalAccessEnabled(const std::string& text);
// The same for "LocalAccessType".
std::string SetLocalAccessType(const std::string& text);
