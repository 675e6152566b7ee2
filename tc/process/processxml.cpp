/*
 * Defines the shared names used for the device, its tests and their parameters. The include is
 * needed: a const pointer at namespace scope is otherwise local to its file, and the header's
 * extern declarations let others link to it.
 */
#include "tc/process/processxml.h"

namespace processxml {
const char* const processDevice = "processDevice";
const char* const process = "process";
const char* const cmosWriteTest = "CmosWriteTest";
const char* const promptTest = "PromptTest";
const char* const cmosWriteTestAddress = "cmosWriteTestAddress";
const char* const cmosWriteTestValue = "cmosWriteTestValue";
const char* const postByteTest = "PostByteTest";
const char* const clearPostError = "ClearPostError";
const char* const cmostByteVerificationTest = "CmosByteVerificationTest";
const char* const cmosAddress = "CmosAddress";
const char* const expectedValue = "ExpectedValue";
}  // namespace processxml
