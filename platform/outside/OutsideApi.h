// Export marker for the outside-program and fixed-path helpers: the static
// library that holds them is linked whole into libjvrcommon, which offers
// them as part of its interface; programs that must not link libjvrcommon
// link the static library alone.
#pragma once

#define OUTSIDE_API __attribute__((visibility("default")))
