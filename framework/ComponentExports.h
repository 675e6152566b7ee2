// The six functions that every test-component library exports for the
// engine, which binds them by name. They are defined once here and linked
// into each component whole (see cmake/SentridComponent.cmake).
#pragma once

#include "platform/jvrcommon/base/DataRepository.h"

#define SENTRID_COMPONENT_EXPORT extern "C" __attribute__((visibility("default")))

// Replaces any component by one restored from the configuration's
// `persistentFilename`, or a new one from CreateTestComponent.
SENTRID_COMPONENT_EXPORT void Initialize(const char* configuration);
// Saves the component to `persistentFilename` when the text names one, then
// deletes it; null deletes without saving.
SENTRID_COMPONENT_EXPORT void Uninitialize(const char* configuration);
SENTRID_COMPONENT_EXPORT bool IsInitialized();
// The reply to one command, allocated with array new: free it with delete[].
SENTRID_COMPONENT_EXPORT char* ExecuteXMLCommand(const char* command);
// Registers the engine's event callback; the reply is allocated with array
// new.
SENTRID_COMPONENT_EXPORT char* SetCallback(char* (*callback)(const char*));
SENTRID_COMPONENT_EXPORT void SetDataRepositoryProvider(DataRepositoryProvider provider);
