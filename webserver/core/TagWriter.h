// The writer that page-tag handlers and the server's debug views write
// through: printf-like, with the request's extension control block first.
#pragma once

struct EXTENSION_CONTROL_BLOCK;

typedef int (*TagWriter)(EXTENSION_CONTROL_BLOCK* ecb, const char* format, ...);
