// The built-in extension's login, password-change and logout pages.
#pragma once

#include <cstdint>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPRequest;
struct IPRangeEntry;

// The login form post: the redirect's result, or 0 when refused.
int LoginPost(EXTENSION_CONTROL_BLOCK* ecb);
// The password-change form post; 0.
int ChangePasswordPost(EXTENSION_CONTROL_BLOCK* ecb);
// The logout page: the session's user becomes anonymous.
void ServeLogoutPage(EXTENSION_CONTROL_BLOCK* ecb);
// A pooled copy of the posted field's value (not decoded), or none.
char* FindPostValue(EXTENSION_CONTROL_BLOCK* ecb, const char* name);
// True when the client's address may not log in as the user's group.
bool IsLoginRestricted(HTTPRequest* request, const char* userName);
bool AddressInRange(const IPRangeEntry* range, uint32_t address);
