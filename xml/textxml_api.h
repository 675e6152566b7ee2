// Export marker for the interface of libtextxml; everything else in the
// library is hidden.
#pragma once

#define TEXTXML_API __attribute__((visibility("default")))
