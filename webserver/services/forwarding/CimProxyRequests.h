// CIM-XML requests of the proxy class that a management server sends to
// "/CIMOM": EnumerateInstances, ModifyInstance and ApplyToAll.
#pragma once

struct DomNode;
struct EXTENSION_CONTROL_BLOCK;

// True when an administrator's body was parsed and named a method; the
// answer is then sent.
bool ProcessProxyCimomRequest(EXTENSION_CONTROL_BLOCK* ecb);
void ProcessEnumerateInstances(EXTENSION_CONTROL_BLOCK* ecb, int messageId);
bool ProcessModifyInstance(EXTENSION_CONTROL_BLOCK* ecb, DomNode* instance, int messageId);
// The path is not used.
void SendCimMethodResponse(EXTENSION_CONTROL_BLOCK* ecb, const char* path, const char* method, bool success,
                           int messageId, int errorCode, const char* description);
// The number after "MESSAGE ID=\"" in the loaded body; 0 without one.
int GetCimMessageId(EXTENSION_CONTROL_BLOCK* ecb);
// The seconds ModifyInstance waits between its answer and the changes
// (5; tests shorten it).
void SetCimModifyPause(int (*seconds)());
