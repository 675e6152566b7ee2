/*
 * Passes SetRequestUpcalls the address of one constant table of functions, which stays valid for
 * the program's whole life.
 */
#include "webserver/roles/LayerCalls.h"

#include "webserver/http/RequestUpcalls.h"
#include "webserver/roles/ServerConfiguration.h"
#include "webserver/tls/SsoSte.h"

namespace {

const RequestUpcalls requestUpcalls = {TzkWexoConfigureHTTPServer, MakeSteParameters, AcceptSteRequest};

}  // namespace

void HandDownLayerCalls() { SetRequestUpcalls(&requestUpcalls); }
