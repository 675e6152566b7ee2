// Whether this process has the stand-in of the memory-test driver that its
// simulated machine needs: a machine profile that describes the driver
// ("ovqhxkd.xml" with the driver present) is answered at the driver's node
// only by libovqhxkd_preload.so in the process (LD_PRELOAD). Without it the
// node does not open and every test of the driver would fail as if the
// machine had no driver: the set-up did not take, which is told as such.
#pragma once

#include <string>

// The name the stand-in exports, found in a process that loaded it.
constexpr const char* OvqhxkdStandInMarker = "OvqhxkdStandInLoaded";

// Empty when the machine needs no stand-in (the real machine, a profile
// without the driver) or the stand-in is loaded; else why the driver's
// tests cannot run, naming the profile and the library.
std::string MissingOvqhxkdStandIn();
