// The built-in extension's login, password-change and logout pages.
#pragma once

#include <cstdint>
#include <string>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPRequest;
struct IPRangeEntry;

// The login form post: the redirect's result, or 0 when refused.
int LoginPost(EXTENSION_CONTROL_BLOCK* ecb);
// The password-change form post; 0. A change the account file could not
// take answers 503 with the file and its cause.
int ChangePasswordPost(EXTENSION_CONTROL_BLOCK* ecb);
// The logout page: the session's user becomes anonymous. True when the
// default page is to be served; otherwise the login redirect was sent.
bool LogoutPage(EXTENSION_CONTROL_BLOCK* ecb);
// A pooled copy of the posted field's value (not decoded), or none.
char* FindPostValue(EXTENSION_CONTROL_BLOCK* ecb, const char* name);
// True when the client's address may not log in as the user's group.
bool IsLoginRestricted(HTTPRequest* request, const char* userName);
bool AddressInRange(const IPRangeEntry* range, uint32_t address);
// Control characters, blanks and bytes above 127 as %XX, so that nothing
// decoded can break a header line.
std::string HeaderSafeText(const std::string& text);
// The message page's text for settings that could not be stored (the
// cause escaped): nothing was changed.
std::string NotStoredMessage(const std::string& cause);
