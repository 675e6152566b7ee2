// Stand-in for the multipart upload of the web-server services: no upload
// is stored.
#include "IsapiControlBlock.h"
#include "WebServicesRequests.h"

int ProcessMultiFormData(EXTENSION_CONTROL_BLOCK*, const char*, uint32_t, const char*, const char*, uint32_t* status,
                         char* output) {
    if (status)
        *status = 11;
    if (output)
        output[0] = '\0';
    return 0;
}
