// The sessions of an instance's users and their sequence slots. Every
// request runs in a session, named by the user number of its token; a
// slot remembers the current and the previous sequence number of a session
// with the user each was issued to, and for a moment the last few numbers
// that were previous before them. The current number is accepted from any
// address; the others only from the address the current number was issued
// to, the browser that holds the session. A session and a slot expire 900 s
// after their last use. At most 100 browsers' sessions exist: past them a
// newcomer, and a login too, takes the least recently used session that
// nobody holds (anonymous, a login in progress, expired or the local
// administrator's); only when every other one is held by a user does a
// login take its own user's least recently used one. Logins of groups other
// than the administrator's hold at most 90 of them, so that the
// administrator always finds one: past that share such a login takes its
// own user's least recently used session or none. A session that a
// request runs in, or another user's session used within its lifetime, is
// never taken: with every session held a newcomer gets none, and a login
// that finds none of its own user's keeps the session its browser came in.
// User number 0 is the session of forwarded requests that ask for no
// cookie; no browser reaches it.
//
// Everything here runs under critical section 6 (the caller holds it).
#pragma once

#include <cstdint>
#include <ctime>

struct HTTPRequest;
struct WorkingSet;

constexpr unsigned SessionsMost = 100;
// Of them, the most that logins of the operator, the user or any group but
// the administrator's hold.
constexpr unsigned OtherGroupsSessionsMost = 90;
constexpr time_t SessionLifetime = 900;
constexpr unsigned SlotsPerSession = 2;
// A browser's requests sent side by side carry the cookie it held when each
// left, and the server may answer several later ones, each rotating the
// number, before an earlier one: a number stays accepted for this long
// after it stopped being the previous one, the last few of them, from the
// address that holds the session.
constexpr time_t SupersededGrace = 30;
constexpr unsigned SupersededKept = 8;
constexpr uint32_t NoCookieUserNumber = 0;

struct HttpSession {
    HttpSession* Next;
    uint32_t UserNumber;
    uint32_t Sequence;  // the current sequence number
    char UserName[64];
    char Group[64];
    time_t Created;
    time_t LastUsed;
    uint32_t Generation;  // changes when another browser takes the session over
    unsigned Uses;        // the requests bound to it that have not ended
    bool CacheToDelete;   // retired in use: its user cache goes when Uses falls to 0
    bool CacheMade;       // a request of it made its user cache (UserCacheMade)
    // Its user came from the local administrator's access, not from a
    // login: the local browser is the administrator in any session, so
    // nobody holds this one.
    bool LocalAdministrator;
};

struct SequenceSlot {
    SequenceSlot* Next;
    uint32_t Owner;    // the user number of its session
    uint32_t Current;  // 0: the slot is free
    char Name[64];     // the user Current was issued to
    uint32_t Previous;
    char PreviousName[64];
    time_t LastUsed;
    // The client address (network order) Current was issued to: Previous
    // and the numbers superseded before it are accepted from it alone.
    uint32_t Holder;
    struct Superseded {
        uint32_t Number;  // 0: none
        char Name[64];
        time_t Until;  // accepted up to this time
    } Older[SupersededKept];
};

// The clock of sessions and slots (time() unless a test sets another).
using SessionClock = time_t (*)();
void SetSessionClock(SessionClock clock);
time_t SessionNow();
// A random sequence number, never 0, from the generator's words that this
// thread drew a block at a time; a child made by fork draws its own block.
uint32_t RandomSequence();

// The session of that user number, or none; an expired one is made
// anonymous first. Finding it is no use of it: only the request bound to
// it counts (a token that is refused keeps no session alive).
HttpSession* FindHttpSession(WorkingSet* ws, uint32_t userNumber);
// A new anonymous session: a new user number while there are fewer than
// 100, else the least recently used session that nobody holds taken over
// with its user cache deleted and its slots freed (with `sameUser`, when
// every one is held, that user's own least recently used one); `userNumber`
// not 0 asks for that number instead of a new one. None when every session
// is held or no memory is left. A login (`sameUser`) of another group than
// the administrator's that finds that share taken gets its own user's least
// recently used session, or none.
HttpSession* NewHttpSession(WorkingSet* ws, uint32_t userNumber = 0, const char* sameUser = nullptr);
// A login's session: a new one in place of `old` (the session of the
// login's request), which is retired the way a takeover retires a session
// (its tokens all stop working, its user is anonymous again, requests still
// bound to it lose it, and its user cache goes once none of them runs).
// Once every session exists it is the least recently used one that nobody
// holds, as for a newcomer; only when every other session is held by a
// user, the user's own least recently used one. Never another user's used
// within its lifetime. When no other session can be had, `old` itself with
// every slot freed. Past the share of the other groups, a login of one of
// them gets its user's own least recently used session (`old` when it is
// the user's), or none: `old` then stays as it was.
HttpSession* RenewHttpSession(WorkingSet* ws, HttpSession* old, const char* user);
// The session of forwarded requests without a cookie, anonymous again.
HttpSession* NoCookieSession(WorkingSet* ws);

// The session's slot that accepts the sequence from the client address
// (network order): as its current number, or as its previous or a number
// superseded a moment ago when the client holds the slot. None otherwise.
// Expired slots are freed on the way.
SequenceSlot* FindSequenceSlot(WorkingSet* ws, const HttpSession* session, uint32_t sequence, uint32_t client);
// The user the sequence was issued to, into `name` (64 bytes): true when a
// slot of the session accepts the sequence from the client.
bool IsValidSequence(WorkingSet* ws, const HttpSession* session, uint32_t sequence, uint32_t client, char* name);
// Rotates the slot of the sequence (a new slot for 0 or an unknown one)
// when the sequence is its current number: the current number becomes the
// previous one and a new random one is issued to the session's user at the
// client's address. The slot's current number, or 0 when no slot could be
// had.
uint32_t GetSequenceNumber(WorkingSet* ws, HttpSession* session, uint32_t sequence, uint32_t client);
// The same rotation to the given number, without counting as a use.
uint32_t SetSequenceNumber(WorkingSet* ws, HttpSession* session, uint32_t sequence, uint32_t next, uint32_t client);
// The slot whose current number is the sequence is issued to the session's
// user as it is now.
void BindSequenceToUser(WorkingSet* ws, const HttpSession* session, uint32_t sequence);

// The session's user (without one: the request's snapshot) became
// "anonymous" and now reads "login in progress..." in name and group: 1;
// else 0, also without a session.
int SetLoginInProgress(HTTPRequest* request);
// The session's user and group, the request's, and the user of the
// session's current sequence become "anonymous".
void LogoutSession(HTTPRequest* request);
// The request's session when it is still the one the request was bound
// to; none once another browser took it over. The caller holds section 6.
HttpSession* RequestSession(HTTPRequest* request);
// Binds the request to the session and copies its user and group into the
// request's user record; the request's group too when `group` is set. The
// request counts as a use of the session until ReleaseRequestSession (a
// session it was bound to before is released).
void BindRequestToSession(HTTPRequest* request, HttpSession* session, bool group);
// A request that could have no session runs as the user named like the
// group ("anonymous", or "administrator" for a local administrator),
// bound to none.
void SetUserWithoutSession(HTTPRequest* request, const char* group);
// Ends the request's use of its session (the caller holds section 6);
// the last request of a session taken over in use deletes its user cache.
void UnbindRequestSession(HTTPRequest* request);
// The request is about to make its user cache directory (or a directory
// below it): its session's cache is deleted when the session is retired.
// A session none of whose requests wrote there has none, and its
// retirement costs no look-up. The caller does not hold section 6.
void UserCacheMade(HTTPRequest* request);
