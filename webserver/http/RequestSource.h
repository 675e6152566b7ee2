// Where a request came from, as a browser tells it: the one rule by which
// every page of the server, the diagnostics extension's too, decides whether
// a request's form may act. A browser marks what another site started
// (Sec-Fetch-Site, Origin, Referer), and no page can take those marks off;
// a program sends none of them.
#pragma once

struct EXTENSION_CONTROL_BLOCK;

enum class RequestSource {
    // The Origin header, or without one the Referer, names the request's own
    // scheme (its connection's), host and port (its Host header); or the
    // request is a management server's signed link, or the local
    // command-line program's with its key.
    OwnPage,
    // No mark either way: a program, a management server, an address typed
    // into a browser.
    Unmarked,
    // A browser's signs of another site: a Sec-Fetch-Site other than
    // "same-origin" or "none", or an Origin or a Referer ("null" too) that
    // names another scheme, host or port than the request's own.
    OtherSite,
};

// The source of the request, read through the control block's server
// variables (ALL_HTTP, SERVER_PROTOCOL), so that any extension may ask;
// the signed link and the local key count only on a control block this
// server made. Without a control block (an internal call): OwnPage.
RequestSource SourceOfRequest(const EXTENSION_CONTROL_BLOCK* ecb);
