#include "LayerCalls.h"

#include "RequestUpcalls.h"
#include "ServerConfiguration.h"
#include "SsoSte.h"

namespace {

const RequestUpcalls requestUpcalls = {TzkWexoConfigureHTTPServer, MakeSteParameters, AcceptSteRequest};

}  // namespace

void HandDownLayerCalls() { SetRequestUpcalls(&requestUpcalls); }
