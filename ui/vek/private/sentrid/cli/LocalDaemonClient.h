// The client that drives a running web daemon: the command-line program
// asks the daemon for the page that does its job (unattended test, survey,
// exit) over HTTPS on port 2381 of 127.0.0.1, through a short-lived server
// instance of its own ("diag_vek_get") and that server's client. The
// request carries the daemon's local client key, and only the certificate
// of the base directory is accepted; no ini file is changed for it.
#pragma once

#include "ui/vek/private/sentrid/cli/SentridExport.h"

#include <string>

struct HTTPClient;

// The daemon's URL of a path: "https://127.0.0.1:2381" and the path.
std::string DaemonUrl(const std::string& path);

// The body of the daemon's answer to the URL, cut at its first zero byte;
// empty when no complete answer came. The first call of a process asks for
// "/diagnostics/blank.htm" first, unless `warmUp` is false (the stop,
// which must not wait for a second answer). A request that failed (no connection, a
// refused handshake or certificate, a client error) raises JvrError
// "Client request unsuccessful" with "Client error: <code>, Client status:
// <status>" (translated words) once the instance is shut down; its repair
// action names the cause (no key file, another daemon's certificate, a
// refused connection, a time-out, a login asked for) and what to do.
std::string VekGet(const std::string& url, bool warmUp = true);

// Posts the form to the daemon's path beside the request VekGet runs at the
// moment (from another thread, through VekGet's instance, with the same key
// and certificate check): empty once the daemon answered it, else what
// failed (no request runs, a refused certificate, the client's error and
// status). VekGet shuts its instance down only after such a post ended.
std::string VekPostBeside(const std::string& path, const std::string& form);

// The progress callback of VekGet's request; always 1 except where it
// refuses a certificate that is not the base directory's.
extern "C" SENTRID_EXPORT int VekProgress(HTTPClient* client);

// Tests: the next VekGet warms up again.
void ResetLocalDaemonClient();
