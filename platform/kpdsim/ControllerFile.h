// The controller file of the kpdsim program: the firmware's answers and
// faults by test id, so that a demo can show a failing controller. The format
// is described in controller.example beside this file.
#pragma once

#include "platform/kpdsim/KpdSimulator.h"

#include <istream>
#include <map>

namespace kpdsim {

// The answers the file sets, each starting from the id's default answer;
// raises std::runtime_error naming the line of a bad entry.
std::map<unsigned short, Answer> ReadControllerFile(std::istream& in);

}  // namespace kpdsim
