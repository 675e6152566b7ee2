// Marks what the sentrid program exports to the libraries it loads.
#pragma once

#define SENTRID_EXPORT __attribute__((visibility("default")))
