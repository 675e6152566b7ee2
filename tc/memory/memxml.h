// Names of the memory component's own XML vocabulary: its device class and
// the properties and structures its devices report.
#pragma once

namespace memxml {
extern const char* const memoryDevice;
extern const char* const eccStatus;
extern const char* const paeStatus;
extern const char* const dualChannelStatus;
extern const char* const systemBoard;
extern const char* const card;
extern const char* const totalMemoryPropName;
extern const char* const totalMemoryPropCaption;
extern const char* const componentFile;
}  // namespace memxml
