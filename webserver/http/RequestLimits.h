// Limits of the request reader. A request line, header block or header count
// beyond them is answered with 413 or 400 and the connection closed; a body
// longer than BodyMost is answered with 413 without being read.
#pragma once

#include <cstdint>

struct RequestLimits {
    uint32_t RequestLineMost;  // bytes, 16384
    uint32_t HeaderBlockMost;  // bytes of all header lines, 65536
    uint32_t HeaderCountMost;  // 200
    uint32_t BodyMost;         // bytes, 268435456 (user option "RequestBodyLimit")
};

RequestLimits GetRequestLimits();
void SetRequestLimits(const RequestLimits& limits);
// The receive buffer never grows beyond this many bytes.
uint32_t ReceiveBufferMost();

// The login form's target, and the most bytes its body needs (a user name,
// a password and the page to go back to): a longer login body is answered
// with 413 without being read.
constexpr const char* LoginFormTarget = "/Proxy/SSLLogin";
constexpr uint32_t LoginBodyMost = 16384;
// A client that has not proved itself (neither the instance's own nor a
// logged-in session) sends no longer body, whatever its target: it is read
// whole before the request gets a thread, so it stays small; a longer one
// is answered with 413 without being read.
constexpr uint32_t UnprovedBodyMost = LoginBodyMost;
// True when the path (no query) is the login form's target.
bool IsLoginFormTarget(const char* path);
