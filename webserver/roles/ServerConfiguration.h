// Configuring an instance for its role: the master holds the WBEM port 2301
// and alone serves HTTPS on 2381; other instances are agents on a port of
// 49400-49500 (agent-only instances 49501-49600).
#pragma once

#include "webserver/http/RequestUpcalls.h"

#include <cstdint>

struct WorkingSet;

// An agent-only instance (StartupAgentOnly): no master, no registration.
bool AgentOnly(const WorkingSet* ws);
// Runs under critical section 5; reads the status from *status (0 without
// a pointer) and writes the result back.
void TzkWexoConfigureHTTPServer(WorkingSet* ws, int mode, int* status);
// Chooses a new port and shuts the sockets so that the accept thread
// reconfigures with it.
void ReconfigureHttpServer(WorkingSet* ws);
// 5 when an instance of that name answers /Proxy/Verify on the port
// (0 = WorkingSet::Port, none = WEXOName), else 0.
int VerifyWithProxy(WorkingSet* ws, unsigned port, const char* name);
// Rewrites the forwarding path and port of this instance's extension
// references from the old port (0: all of them) to the current one.
void UpdateIsapiPort(WorkingSet* ws, unsigned oldPort);
// An agent that found another program on the WBEM port at its start asks
// what holds the port again (as briefly as the start did); true when it
// answers as this installation's server now: the agent no longer takes it
// for another program, tells so where the start told the port held, and
// asks it to reconnect as a start does, so that its registration goes
// there.
bool LookAgainAtWbemPortHolder(WorkingSet* ws);
// Sends /Proxy/Registration to the master when a registration was asked
// (WsRegistrationRequested); RegistrationDone becomes 1 when the master
// accepts it and 0 when the request never started. Agent-only instances
// register nowhere, and no instance with another program on the WBEM port.
void RegisterWithProxy(WorkingSet* ws);
// The master asks every agent port that is bound but has no registered
// extension to reconnect.
void BringBackAnyOrphans(WorkingSet* ws);
// The master drops registered extensions whose port nobody holds,
// duplicates, and agent ports that do not have exactly two extensions;
// true when it removed any.
bool cleanUpIsapiList(WorkingSet* ws);
