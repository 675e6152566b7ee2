// Stand-in for the web-server services that the server core calls but that
// do nothing yet: the file-search thread.
#include "webserver/core/WebServicesSeam.h"

void TzkWexoSignalSearchThread(WorkingSet*) {}
