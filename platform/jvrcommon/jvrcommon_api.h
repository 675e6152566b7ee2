// Export marker for the interface of libjvrcommon; everything else in the
// library is hidden.
#pragma once

#define JVRCOMMON_API __attribute__((visibility("default")))
