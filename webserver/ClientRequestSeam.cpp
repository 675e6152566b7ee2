/*
 * Refuses every GET with status 0, without touching the network.
 */
#include "ClientRequestSeam.h"

bool WexoProxyGet(WorkingSet*, unsigned, const char*, int* statusCode) {
    if (statusCode)
        *statusCode = 0;
    return false;
}
