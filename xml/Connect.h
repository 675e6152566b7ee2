// A TCP connection to a port of this machine's loopback address.
#pragma once

#include "xml/textxml_api.h"

// A connected socket to 127.0.0.1:port (host order), or -1.
TEXTXML_API int Connect(unsigned short port);
