/*
 * Keeps the process's upcall table behind one atomic pointer that is never null, since a null
 * argument puts the empty table back, and recognises two URLs by whole, case-blind comparison.
 */
#include "webserver/http/RequestUpcalls.h"

#include <atomic>
#include <strings.h>

namespace {

const RequestUpcalls none = {};
std::atomic<const RequestUpcalls*> installed{&none};

}  // namespace

void SetRequestUpcalls(const RequestUpcalls* calls) { installed.store(calls ? calls : &none); }

const RequestUpcalls& RequestCalls() { return *installed.load(); }

bool IsSteRequest(const char* uri) { return uri && strcasecmp(uri, "/PROXY/STE") == 0; }

bool IsSsoRequest(const char* uri) { return uri && strcasecmp(uri, "/PROXY/SSO") == 0; }
