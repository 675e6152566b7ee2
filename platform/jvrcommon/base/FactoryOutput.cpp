/*
 * Keeps one atomic flag that threads set and read without a lock.
 */
#include "platform/jvrcommon/base/FactoryOutput.h"

#include <atomic>

namespace {
std::atomic<bool> factoryOutput{false};
}

void EnableFactoryOutput(bool on) { factoryOutput = on; }

bool FactoryOutputEnabled() { return factoryOutput; }
