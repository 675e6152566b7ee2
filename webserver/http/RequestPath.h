// The one name of the path a request asks for, as every decision about the
// request reads it.
#pragma once

#include <cstdint>
#include <string>

// The path with each run of slashes as one slash and each "." segment left
// out, as the server finds the file it names: "//a/./b" is "/a/b", "/a/."
// is "/a/". A ".." segment stays (the server refuses any path with one).
// Text that is no path (it does not begin with '/': "*", an absolute URL)
// is returned as it is.
std::string ResolvedRequestPath(const std::string& path);

// The path that the forwarding's route to this server itself asks: every
// leading forwarding prefix "/Proxy/a_b_c_d/port" that names this server
// (its address and its port, as its extensions' forwarding paths name it)
// taken off, "/" for a prefix alone; "/Proxy/127_0_0_1/2301/diagnostics/x"
// asks the master at 127.0.0.1 for "/diagnostics/x". A prefix of another
// server, or one that names none (a host name, "/Proxy/Verify"), stays.
// The address is in network byte order.
std::string PathOnThisServer(const std::string& path, uint32_t address, unsigned port);
