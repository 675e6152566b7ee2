// The network functions, commands and completion codes that more than one
// part of the simulated management processor speaks.
#pragma once

#include <cstdint>

namespace tzkci {
namespace codes {

constexpr int netFnBridge = 2;
constexpr int netFnApp = 6;
constexpr int netFnStorage = 0x0A;
constexpr int netFnOem = 0x30;
constexpr int cmdBridgeRequest = 0x20;
constexpr uint8_t completionInvalid = 0xC1;
constexpr uint8_t completionBadLength = 0xC7;
constexpr uint8_t completionOutOfRange = 0xC9;
constexpr uint8_t completionTooMany = 0xCA;
constexpr uint8_t completionNotPresent = 0xCB;

}  // namespace codes
}  // namespace tzkci
