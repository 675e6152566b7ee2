// Names of the process component's own XML vocabulary: its device, its
// tests and their parameters.
#pragma once

namespace processxml {
extern const char* const processDevice;
extern const char* const process;
extern const char* const cmosWriteTest;
extern const char* const promptTest;
extern const char* const cmosWriteTestAddress;
extern const char* const cmosWriteTestValue;
extern const char* const postByteTest;
extern const char* const clearPostError;
extern const char* const cmostByteVerificationTest;
extern const char* const cmosAddress;
extern const char* const expectedValue;
}  // namespace processxml
