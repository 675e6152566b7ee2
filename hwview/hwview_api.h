// Export marker for the interface of libhwview; everything else in the
// library is hidden.
#pragma once

#define HWVIEW_API __attribute__((visibility("default")))
