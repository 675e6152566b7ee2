// A client process of the dispatcher for the tests. Each line it writes is
// one event ("started 0", "alert 0a 1b ...", "result 12 ..."); it stops its
// client when its standard input ends.
//
//   tzkci_test_client listen <consume>   alert handler returning <consume>
//   tzkci_test_client start-twice        starts twice, prints both results
//   tzkci_test_client start              starts, waits, stops
//   tzkci_test_client trans <n> <a0> <a1> <a2> <netFn> <cmd>
#include "tc/rack/TZKCHIF/ipmb/TzkCiDisp.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

int consume = 0;

void PrintBytes(const char* label, int count, const uint8_t* bytes, int length) {
    std::string line = label;
    line += " " + std::to_string(count);
    char hex[4];
    for (int i = 0; i < length; ++i) {
        snprintf(hex, sizeof hex, " %02x", bytes[i]);
        line += hex;
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
}

int Alert(int length, const uint8_t* bytes) {
    PrintBytes("alert", length, bytes, length);
    return consume;
}

void WaitForEndOfInput() {
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
}

int Stop() {
    int result = stop_dispatch_client_helper();
    printf("stopped %d\n", result);
    fflush(stdout);
    return result == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::string mode = argv[1];
    int started = start_dispatch_client_helper();
    printf("started %d\n", started);
    fflush(stdout);
    if (started != 0)
        return 1;
    if (mode == "listen" && argc > 2) {
        consume = atoi(argv[2]);
        if (!setup_alert_handler(Alert))
            return 1;
        printf("listening\n");
        fflush(stdout);
        WaitForEndOfInput();
    } else if (mode == "start-twice") {
        printf("again %d\n", start_dispatch_client_helper());
        fflush(stdout);
    } else if (mode == "start") {
        WaitForEndOfInput();
    } else if (mode == "trans" && argc > 7) {
        uint16_t addr[3];
        for (int i = 0; i < 3; ++i)
            addr[i] = uint16_t(strtoul(argv[3 + i], nullptr, 0));
        ipmb_buffer response{};
        int result = ipmb_xx_trans(&response, atoi(argv[2]), addr, uint8_t(strtoul(argv[6], nullptr, 0)),
                                   uint8_t(strtoul(argv[7], nullptr, 0)), 0, nullptr);
        PrintBytes("result", result, response.buffer, result > 0 ? response.length : 0);
    } else {
        Stop();
        return 2;
    }
    return Stop();
}
