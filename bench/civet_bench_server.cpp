// A civetweb server for the load tests: one handler that sends a given
// file's bytes as text/html, or, when the body file is a directory,
// civetweb's own file serving of that directory (the uri is then unused);
// over TLS with the certificate, protocol floor and cipher list given, or
// over plain HTTP when the certificate is "-". Prints "ready" and runs
// until SIGINT or SIGTERM.
#include <civetweb.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>

namespace {

std::string body;

int SendBody(struct mg_connection* connection, void*) {
    mg_send_http_ok(connection, "text/html", static_cast<long long>(body.size()));
    mg_write(connection, body.data(), body.size());
    return 200;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 8) {
        std::fprintf(stderr,
                     "usage: %s port certificate-and-key.pem|- ciphers threads keep-alive(yes|no) uri body-file\n",
                     argv[0]);
        return 2;
    }
    struct stat information {};
    bool files = stat(argv[7], &information) == 0 && S_ISDIR(information.st_mode);
    if (!files) {
        std::ifstream in(argv[7], std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    if (!mg_check_feature(MG_FEATURES_TLS)) {
        std::fprintf(stderr, "civetweb has no TLS\n");
        return 1;
    }
    mg_init_library(MG_FEATURES_TLS);
    bool plain = std::string(argv[2]) == "-";
    std::string port = std::string(argv[1]) + (plain ? "" : "s");
    // Protocol version 4: TLS 1.2 and later, as our server.
    const char* tlsOptions[] = {"listening_ports",
                                port.c_str(),
                                "ssl_certificate",
                                argv[2],
                                "ssl_protocol_version",
                                "4",
                                "ssl_cipher_list",
                                argv[3],
                                "num_threads",
                                argv[4],
                                "enable_keep_alive",
                                argv[5],
                                nullptr};
    const char* plainOptions[] = {"listening_ports",   port.c_str(), "num_threads", argv[4],
                                  "enable_keep_alive", argv[5],      nullptr};
    const char* fileOptions[] = {"listening_ports",   port.c_str(), "num_threads",   argv[4],
                                 "enable_keep_alive", argv[5],      "document_root", argv[7],
                                 nullptr};
    const char** options = files ? fileOptions : plain ? plainOptions : tlsOptions;
    struct mg_callbacks callbacks = {};
    callbacks.log_message = [](const struct mg_connection*, const char* message) {
        std::fprintf(stderr, "civetweb: %s\n", message);
        return 1;
    };
    struct mg_context* context = mg_start(&callbacks, nullptr, options);
    if (!context) {
        std::fprintf(stderr, "civetweb did not start\n");
        return 1;
    }
    if (!files)
        mg_set_request_handler(context, argv[6], SendBody, nullptr);
    std::printf("ready\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    mg_stop(context);
    mg_exit_library();
    return 0;
}
