// The head of one request as the reader parsed it: what its request line and
// header lines give the server variables. The reader fills one while it
// reads the head and hands it to FillServerVariables once the head is
// complete; the request record keeps only its own fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct RequestHead {
    // Texts that replace a variable's value when the head gives them.
    std::optional<std::string> Protocol;  // "HTTP", "HTTPS" or a forwarded request's original protocol
    std::optional<std::string> Method;    // a known method's name
    std::optional<std::string> Query;     // the URI's query of any known method, filtered
    std::optional<std::string> PathInfo;  // the filtered URI of a method that names a page
    // Texts of which a variable holds one line each, in the order received.
    std::vector<std::string> HeaderLines;     // every header line as received, with or without a colon
    std::vector<std::string> ContentLengths;  // of a body method only
    std::vector<std::string> ContentTypes;    // of a body method only
    std::vector<std::string> Cookies;
    std::vector<std::string> UserAgents;  // the text after the name, blanks kept
};
