// The callback through which components report to the engine: progress
// and results (diagUpdate), questions to the operator (diagPrompt) and
// events for the front end (diagEvent).
#pragma once

#include "xml/XmlObject.h"

#include <functional>

// Returns the reply allocated with array new; the component frees it.
char* TCCallback(const char* message);

// Shows the prompt in the job status and waits for the operator's answer;
// returns the PromptResponse element.
XmlObject GetTCPrompt(XmlObject& prompt);
// Stores the answer of a diagResponse command for the waiting prompt.
void GetTCResponse(XmlObject& response);
// Debug record of the latest callback text ("tcevent.log").
void DumpTCEvent(const char* message);

// Where diagUpdate messages go (the scheduler); none by default.
void SetStatusUpdateHandler(std::function<void(XmlObject&)> handler);
// How long a prompt waits for the operator (3600 s unless changed).
void SetPromptWaitLimit(int seconds);
// Whether a waiting prompt should give up (its job is being cancelled).
void SetPromptAbandonCheck(std::function<bool()> check);
