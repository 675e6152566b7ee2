// What request handling calls in the layers above it: the instance's role
// configuration and the checking of secure-task links. An instance's start
// hands these down before it takes requests; until then none is set, an
// extension's registration reconfigures nothing and a secure-task link is
// refused.
#pragma once

struct HTTPRequest;
struct SteParameter;
struct WorkingSet;

// Mode bits of the role configuration (TzkWexoConfigureHTTPServer).
enum : int {
    ConfigureVerifyPort = 1,  // verify the recorded port
    ConfigureBind = 2,        // bind the listener
    ConfigureRebindOnly = 4,
    ConfigureKeepRegistry = 8,  // leave the extension registry alone
};

struct RequestUpcalls {
    // Runs under critical section 5; reads the status from *status (0
    // without a pointer) and writes the result back.
    void (*configureServer)(WorkingSet* ws, int mode, int* status);
    // The request's table of signed-link parameters, all empty.
    SteParameter* (*makeSteParameters)(HTTPRequest* request);
    // A secure-task link whose signature holds: the request becomes one for
    // the linked page under the link's user, and true. False when it does
    // not hold (the reason is in the event log).
    bool (*acceptSteRequest)(HTTPRequest* request);
};

// The calls stay in use for the rest of the process.
void SetRequestUpcalls(const RequestUpcalls* calls);
const RequestUpcalls& RequestCalls();

// The secure-task ("/PROXY/STE") and single-login ("/PROXY/SSO") URLs.
bool IsSteRequest(const char* uri);
bool IsSsoRequest(const char* uri);
