// What an instance's start hands down to the layers below it: the calls
// that request handling makes into the role configuration and the checking
// of secure-task links (RequestUpcalls.h).
#pragma once

void HandDownLayerCalls();
