// The details of a test result's error element: its text without the
// " Ran on CPU <n>" that the framework appends.
#pragma once

#include "xml/XmlObject.h"

#include <string>

inline std::string ErrorDetails(const XmlObject& error) {
    std::string text = error.GetContent();
    std::string::size_type cpu = text.rfind(" Ran on CPU ");
    return cpu == std::string::npos ? text : text.substr(0, cpu);
}
