// What the Tenacore-memory information has declared supported: entry k for
// capability k of the name table in TenacoreInfo.cpp. Process-wide, false
// at load, and never cleared: a capability once reported supported keeps
// its setting visible in later identifications.
#pragma once

#include <atomic>

constexpr unsigned supportedFlagCount = 16;
extern std::atomic<bool> SupportedFlag[supportedFlagCount];
