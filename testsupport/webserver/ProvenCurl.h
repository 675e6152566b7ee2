// The options of a curl command line that acts as a program proves it may:
// with an Origin that names the server it asks (the last http or https
// address of the options), unless the options bring a mark or a proof of
// their own (an Origin, a Referer, Fetch Metadata or the page token) or
// name a User-Agent (a browser's or a program's exact headers), so that a
// test of those sends exactly what it names.
#pragma once

#include <regex>
#include <string>

inline std::string ProvenCurlOptions(const std::string& options) {
    static const std::regex marked("Origin:|Referer:|Sec-Fetch-|X-Page-Token:|pageToken=|User-Agent:", std::regex::icase);
    static const std::regex address("https?://[^/'\" ]+");
    if (std::regex_search(options, marked))
        return options;
    // The address asked is the last one (a form's value may name others).
    std::string origin;
    for (std::sregex_iterator at(options.begin(), options.end(), address), end; at != end; ++at)
        origin = at->str();
    return origin.empty() ? options : "-H 'Origin: " + origin + "' " + options;
}
