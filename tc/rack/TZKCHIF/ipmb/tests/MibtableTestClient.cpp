// A client process of the rack-information cache for the tests: attaches to
// the dispatcher, asks for one item and prints "result <r> <bytes>" (the
// item's bytes in hex), then detaches.
//
//   mibtable_test_client <letter> <icmb> <instance> <type> <maximum age>
#include "tc/rack/TZKCHIF/ipmb/TzkCiDisp.h"
#include "tc/rack/TZKCHIF/ipmb/mibtable.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

int main(int argc, char** argv) {
    if (argc != 6)
        return 2;
    int started = start_dispatch_client_helper();
    printf("started %d\n", started);
    fflush(stdout);
    if (started != 0)
        return 1;
    alignas(8) unsigned char item[1024] = {};
    descriptor* head = reinterpret_cast<descriptor*>(item);
    int result = ipmb_get_data_ex(argv[1][0], uint16_t(strtoul(argv[2], nullptr, 0)),
                                  uint8_t(strtoul(argv[3], nullptr, 0)), ComponentType(atoi(argv[4])), head,
                                  atoi(argv[5]));
    std::string line = "result " + std::to_string(result);
    char hex[4];
    for (int i = 0; result == 0 && i < head->size && i < int(sizeof item); ++i) {
        snprintf(hex, sizeof hex, " %02x", item[i]);
        line += hex;
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
    return stop_dispatch_client_helper() == 0 ? 0 : 1;
}
