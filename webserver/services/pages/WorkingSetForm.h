// The server's settings form: the items ("name=value", joined by '&') that
// the login, options and device pages post and the CIM-XML changes hand
// over. They switch the login requirement, record where to go after a
// login, set the device id once, register the management server that
// posted them, change management-server states and set the user options.
#pragma once

#include <cstddef>
#include <string>

struct EXTENSION_CONTROL_BLOCK;

// Applies the form's items for the request: 1, or 1015 when the caller is
// to send the login page, whose path (the extension's "/tzklogin.htm")
// goes to `page` (of `pageSize` bytes) when one is given. Changing the
// login requirement, the management-server states and the options need an
// administrator. A row with a value ("LoginRequired=yes") takes only that
// whole value; an item with more after it is refused. A request that may
// not act (RequestMayAct, RequestSource.h) changes nothing: only the items
// that lead the browser are taken. The address handed to the login page to
// return to keeps only its path: no query is taken along, however deep
// return addresses nest in it.
//
// An administrator's options are checked by their types before any item is
// applied (CheckUserOption): an item whose value its option refuses, or
// whose name or value would make a second entry or line of an ini file,
// or whose text as received decodes to a control byte (a NUL among them)
// or to a '&', refuses the whole form, which then changes nothing; that item goes to
// `refused` when one is given. An option of no table is ignored.
//
// Options whose ini files cannot be written (a full disk) are not kept:
// every option is put back as it was, and the file and the cause ("path:
// cause") go to `unstored` when one is given.
int SetObjectWorkingSet(EXTENSION_CONTROL_BLOCK* ecb, const char* formData, char* page, size_t pageSize,
                        std::string* refused = nullptr, std::string* unstored = nullptr);
// Whether the form holds an item that changes a setting or registers a
// management server, or one refused for its value: any item but those that
// only lead to the login page ("Login=yes"), record where to go after it
// ("RedirectUrl=", "RedirectQueryString=") or are traced ("Certificate=").
bool FormChangesSettings(const char* formData);
