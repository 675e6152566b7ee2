// Sessions and sequence slots of an instance's users.
#include "webserver/services/users/HttpSessions.h"

#include "webserver/core/ConfigurationFile.h"
#include "webserver/core/DebugLog.h"
#include "webserver/http/HTTPRequest.h"
#include "webserver/core/MemoryPool.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/http/RequestText.h"
#include "webserver/services/users/UserAccounts.h"
#include "webserver/core/WebServicesSeam.h"
#include "webserver/core/WorkingSet.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <openssl/rand.h>
#include <pthread.h>

namespace {

const char* const tag = "sessions";
constexpr int NumberDraws = 4;

std::atomic<SessionClock> sessionClock{nullptr};

bool Expired(time_t lastUsed, time_t now) { return now - lastUsed > SessionLifetime; }

bool IsAnonymousName(const char* name) { return std::strcmp(name, AnonymousGroup) == 0; }

void MakeAnonymous(HttpSession* session) {
    CopyCut(session->UserName, AnonymousGroup, sizeof session->UserName);
    CopyCut(session->Group, AnonymousGroup, sizeof session->Group);
    session->LocalAdministrator = false;
}

void FreeSlot(SequenceSlot* slot) {
    slot->Owner = 0;
    slot->Current = slot->Previous = 0;
    slot->Holder = 0;
    slot->Name[0] = slot->PreviousName[0] = '\0';
    std::memset(slot->Older, 0, sizeof slot->Older);
}

// The name the slot issued that number to, or none when the slot does not
// accept it from the client: its current from anybody; its previous, or one
// superseded a moment ago, only from the address the current one was issued
// to. Another browser that has an older number gets no session by it, nor
// the current number in its reply.
const char* IssuedName(const SequenceSlot* slot, uint32_t sequence, uint32_t client, time_t now) {
    if (!sequence || !slot->Current)
        return nullptr;
    if (slot->Current == sequence)
        return slot->Name;
    if (client != slot->Holder)
        return nullptr;
    if (slot->Previous == sequence)
        return slot->PreviousName;
    for (const SequenceSlot::Superseded& older : slot->Older)
        if (older.Number == sequence && now <= older.Until)
            return older.Name;
    return nullptr;
}

// The previous number leaves its place to the current one: it is kept a
// moment longer, in the place of the one kept longest ago.
void KeepSuperseded(SequenceSlot* slot) {
    if (!slot->Previous)
        return;
    SequenceSlot::Superseded* place = &slot->Older[0];
    for (SequenceSlot::Superseded& older : slot->Older)
        if (older.Until < place->Until)
            place = &older;
    place->Number = slot->Previous;
    std::memcpy(place->Name, slot->PreviousName, sizeof place->Name);
    place->Until = SessionNow() + SupersededGrace;
}

// Frees the session's slots: all of them, or the one of its sequence.
void FreeSlotsOf(WorkingSet* ws, const HttpSession* session, bool all) {
    for (SequenceSlot* slot = ws->SequenceSlots; slot; slot = slot->Next)
        if (slot->Current && slot->Owner == session->UserNumber &&
            (all || slot->Current == session->Sequence || slot->Previous == session->Sequence))
            FreeSlot(slot);
}

bool NumberInUse(WorkingSet* ws, uint32_t number) {
    for (HttpSession* session = ws->Sessions; session; session = session->Next)
        if (session->UserNumber == number)
            return true;
    return false;
}

// Random words drawn from OpenSSL's generator a block at a time per thread,
// so that a request does not pay the generator's call for four bytes. A
// block is used once, word by word, and a process made by fork starts on a
// block of its own.
std::atomic<unsigned> forkGeneration{0};

void CountFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

struct RandomBlock {
    uint32_t words[64];
    unsigned left = 0;
    unsigned generation = 0;
};

bool RandomWord(uint32_t* word) {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, CountFork); });
    thread_local RandomBlock block;
    unsigned generation = forkGeneration.load(std::memory_order_relaxed);
    if (block.generation != generation)
        block.left = 0;
    if (block.left == 0) {
        if (RAND_bytes(reinterpret_cast<unsigned char*>(block.words), sizeof block.words) != 1)
            return false;
        block.left = sizeof block.words / sizeof block.words[0];
        block.generation = generation;
    }
    *word = block.words[--block.left];
    block.words[block.left] = 0;
    return true;
}

HttpSession* Append(WorkingSet* ws, uint32_t number) {
    HttpSession* session = static_cast<HttpSession*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(HttpSession), tag, __LINE__));
    if (!session)
        return nullptr;
    session->UserNumber = number;
    MakeAnonymous(session);
    session->Created = session->LastUsed = SessionNow();
    HttpSession** link = &ws->Sessions;
    while (*link)
        link = &(*link)->Next;
    *link = session;
    return session;
}

// A session that nobody holds: anonymous (or left by a login that never
// came), the local administrator's, or expired.
bool Unclaimed(const HttpSession* session, time_t now) {
    return IsAnonymousName(session->UserName) || std::strcmp(session->UserName, LoginInProgressGroup) == 0 ||
           session->LocalAdministrator || Expired(session->LastUsed, now);
}

// The session a newcomer takes when every one exists: the least recently
// used unclaimed one, never one that a request runs in, nor a user's that
// was used within its lifetime. With `sameUser`, a login of that user, and
// no unclaimed session left, its own user's least recently used one. None
// when every session is held.
HttpSession* OldestSession(WorkingSet* ws, const char* sameUser) {
    time_t now = SessionNow();
    HttpSession* own = nullptr;
    HttpSession* unclaimed = nullptr;
    for (HttpSession* session = ws->Sessions; session; session = session->Next) {
        if (session->UserNumber == NoCookieUserNumber || session->Uses > 0)
            continue;
        HttpSession** same = nullptr;
        if (Unclaimed(session, now))
            same = &unclaimed;
        else if (sameUser && std::strcmp(session->UserName, sameUser) == 0)
            same = &own;
        if (same && (!*same || session->LastUsed < (*same)->LastUsed))
            *same = session;
    }
    return unclaimed ? unclaimed : own;
}

// A login of a group other than the administrator's that finds the share
// of those groups taken: the sessions held by their logins, `leaving` left
// out (the login retires it whatever it takes).
bool OtherGroupsShareTaken(WorkingSet* ws, const char* user, const HttpSession* leaving) {
    char group[64];
    GroupOfUser(ws, user, group);
    if (std::strcmp(group, AdministratorGroup) == 0)
        return false;
    time_t now = SessionNow();
    unsigned held = 0;
    for (const HttpSession* session = ws->Sessions; session; session = session->Next)
        if (session != leaving && session->UserNumber != NoCookieUserNumber && !Unclaimed(session, now) &&
            std::strcmp(session->Group, AdministratorGroup) != 0)
            ++held;
    return held >= OtherGroupsSessionsMost;
}

// A slot for the session: a free one, else the least recently used of its
// own when it has its share, else a new one.
SequenceSlot* TakeSlot(WorkingSet* ws, const HttpSession* session, bool* fresh) {
    SequenceSlot* free = nullptr;
    SequenceSlot* ownOldest = nullptr;
    unsigned own = 0;
    SequenceSlot** link = &ws->SequenceSlots;
    for (SequenceSlot* slot = ws->SequenceSlots; slot; slot = slot->Next) {
        if (slot->Current == 0 && !free)
            free = slot;
        if (slot->Current != 0 && slot->Owner == session->UserNumber) {
            ++own;
            if (!ownOldest || slot->LastUsed < ownOldest->LastUsed)
                ownOldest = slot;
        }
        link = &slot->Next;
    }
    *fresh = true;
    if (own >= SlotsPerSession) {
        FreeSlot(ownOldest);
        return ownOldest;
    }
    if (free)
        return free;
    SequenceSlot* slot = static_cast<SequenceSlot*>(
        TzkWexoCallocMemory(&ws->MemoryRoot, &ws->MemoryGroup, 1, sizeof(SequenceSlot), tag, __LINE__));
    if (slot)
        *link = slot;
    return slot;
}

uint32_t Rotate(WorkingSet* ws, HttpSession* session, uint32_t sequence, uint32_t next, uint32_t client, bool use) {
    SequenceSlot* slot = FindSequenceSlot(ws, session, sequence, client);
    bool fresh = false;
    if (!slot)
        slot = TakeSlot(ws, session, &fresh);
    if (!slot) {
        if (DebugCategoryEnabled(DebugSecurity))
            TzkWexoDebugPrint("GetSequenceNumber[%04X]: error, no sequence created\n", session->UserNumber);
        return 0;
    }
    if (fresh || sequence == 0 || sequence == slot->Current) {
        slot->Owner = session->UserNumber;
        KeepSuperseded(slot);
        slot->Previous = slot->Current;
        std::memcpy(slot->PreviousName, slot->Name, sizeof slot->Name);
        slot->Current = next ? next : RandomSequence();
        CopyCut(slot->Name, session->UserName, sizeof slot->Name);
        slot->Holder = client;
    }
    if (use || fresh)
        slot->LastUsed = SessionNow();
    return slot->Current;
}

void CopyUser(HTTPRequest* request, const char* name, const char* group) {
    if (!request->User) {
        int root = RequestRoot(request);
        request->User = static_cast<UserRecord*>(
            TzkWexoCallocMemory(&root, &request->MemoryGroup, 1, sizeof(UserRecord), tag, __LINE__));
    }
    if (request->User) {
        CopyCut(request->User->UserName, name, sizeof request->User->UserName);
        CopyCut(request->User->UserGroup, group, sizeof request->User->UserGroup);
    }
}

void CopyUser(HTTPRequest* request, const HttpSession* session) {
    CopyUser(request, session->UserName, session->Group);
}

// Deletes the session's user cache when one of its requests made it.
void DeleteSessionCache(WorkingSet* ws, HttpSession* session) {
    if (!session->CacheMade)
        return;
    session->CacheMade = false;
    DeleteUserCache(ws, session->UserNumber);
}

// The session starts over, anonymous and without tokens: its user cache
// goes (when the last request still running in it ends: they write their
// pages into it), its slots are freed, and requests bound to it lose it.
void RetireSession(WorkingSet* ws, HttpSession* session) {
    if (session->Uses > 0)
        session->CacheToDelete = true;
    else
        DeleteSessionCache(ws, session);
    FreeSlotsOf(ws, session, true);
    MakeAnonymous(session);
    session->Sequence = 0;
    session->Created = session->LastUsed = SessionNow();
    ++session->Generation;
}

// A session for a newcomer or a login: a new one while there are fewer
// than the most, else one taken over (OldestSession). None when every one is
// held.
HttpSession* TakeSession(WorkingSet* ws, uint32_t userNumber, const char* sameUser) {
    if (ws->SessionCount < SessionsMost) {
        uint32_t number = userNumber;
        for (int draw = 0; number == 0 && draw < NumberDraws; ++draw) {
            number = AllocateUserNumber(ws);
            if (NumberInUse(ws, number))
                number = 0;
        }
        HttpSession* session = number ? Append(ws, number) : nullptr;
        if (session) {
            ++ws->SessionCount;
            return session;
        }
    }
    HttpSession* session = OldestSession(ws, sameUser);
    if (!session) {
        if (DebugCategoryEnabled(DebugSecurity))
            TzkWexoDebugPrint("OpenHttpSession[%04X]: every session is held, none created\n", userNumber);
        return nullptr;
    }
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("OpenHttpSession[%04X]: session of '%s' taken over\n", session->UserNumber,
                          session->UserName);
    RetireSession(ws, session);
    return session;
}

// A login past the share of the other groups takes its own user's least
// recently used session that no request runs in, retired; or `leaving`, the
// session it came in, when that one is its user's (the caller renews it).
// None when the user has no such session.
HttpSession* OwnSessionPastShare(WorkingSet* ws, const char* user, HttpSession* leaving) {
    time_t now = SessionNow();
    HttpSession* own = nullptr;
    for (HttpSession* session = ws->Sessions; session; session = session->Next) {
        if (session->UserNumber == NoCookieUserNumber || Unclaimed(session, now) ||
            std::strcmp(session->UserName, user) != 0 || (session->Uses > 0 && session != leaving))
            continue;
        if (!own || session->LastUsed < own->LastUsed)
            own = session;
    }
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("OpenHttpSession[%04X]: the share of the other groups is taken: %s\n",
                          own ? own->UserNumber : 0, own ? "own session taken" : "no session");
    if (own && own != leaving)
        RetireSession(ws, own);
    return own;
}

}  // namespace

void SetSessionClock(SessionClock clock) { sessionClock = clock; }

uint32_t RandomSequence() {
    uint32_t number = 0;
    while (number == 0)
        if (!RandomWord(&number))
            number = static_cast<uint32_t>(SessionNow()) ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&number));
    return number;
}

time_t SessionNow() {
    SessionClock clock = sessionClock.load();
    return clock ? clock() : time(nullptr);
}

HttpSession* FindHttpSession(WorkingSet* ws, uint32_t userNumber) {
    if (!ws || userNumber == NoCookieUserNumber)
        return nullptr;
    time_t now = SessionNow();
    for (HttpSession* session = ws->Sessions; session; session = session->Next) {
        if (session->UserNumber != userNumber)
            continue;
        if (Expired(session->LastUsed, now)) {
            MakeAnonymous(session);
            FreeSlotsOf(ws, session, false);
        }
        return session;
    }
    return nullptr;
}

HttpSession* NewHttpSession(WorkingSet* ws, uint32_t userNumber, const char* sameUser) {
    if (!ws)
        return nullptr;
    if (sameUser && OtherGroupsShareTaken(ws, sameUser, nullptr))
        return OwnSessionPastShare(ws, sameUser, nullptr);
    return TakeSession(ws, userNumber, sameUser);
}

HttpSession* RenewHttpSession(WorkingSet* ws, HttpSession* old, const char* user) {
    if (!ws || !old)
        return nullptr;
    HttpSession* renewed = nullptr;
    if (OtherGroupsShareTaken(ws, user, old)) {
        renewed = OwnSessionPastShare(ws, user, old);
        if (!renewed)
            return nullptr;
    } else {
        // The old session is bound to the login's request, so no newcomer
        // takes it; when no other session can be had, the login keeps it.
        renewed = TakeSession(ws, 0, user);
        if (!renewed)
            renewed = old;
    }
    if (renewed != old)
        RetireSession(ws, old);
    else
        FreeSlotsOf(ws, old, true);
    if (DebugCategoryEnabled(DebugSecurity))
        TzkWexoDebugPrint("OpenHttpSession[%04X]: login renews the session as %04X\n", old->UserNumber,
                          renewed->UserNumber);
    return renewed;
}

HttpSession* NoCookieSession(WorkingSet* ws) {
    for (HttpSession* session = ws->Sessions; session; session = session->Next)
        if (session->UserNumber == NoCookieUserNumber) {
            MakeAnonymous(session);
            session->LastUsed = SessionNow();
            return session;
        }
    return Append(ws, NoCookieUserNumber);
}

SequenceSlot* FindSequenceSlot(WorkingSet* ws, const HttpSession* session, uint32_t sequence, uint32_t client) {
    time_t now = SessionNow();
    SequenceSlot* found = nullptr;
    for (SequenceSlot* slot = ws->SequenceSlots; slot; slot = slot->Next) {
        if (slot->Current && Expired(slot->LastUsed, now))
            FreeSlot(slot);
        if (slot->Owner == session->UserNumber && IssuedName(slot, sequence, client, now))
            found = slot;
    }
    return found;
}

bool IsValidSequence(WorkingSet* ws, const HttpSession* session, uint32_t sequence, uint32_t client, char* name) {
    SequenceSlot* slot = FindSequenceSlot(ws, session, sequence, client);
    if (!slot) {
        if (DebugCategoryEnabled(DebugSecurity))
            TzkWexoDebugPrint("IsValidSequence[%04X]: invalid sequence %08X\n", session->UserNumber, sequence);
        name[0] = '\0';
        return false;
    }
    CopyCut(name, IssuedName(slot, sequence, client, SessionNow()), 64);
    return true;
}

uint32_t GetSequenceNumber(WorkingSet* ws, HttpSession* session, uint32_t sequence, uint32_t client) {
    return Rotate(ws, session, sequence, 0, client, true);
}

uint32_t SetSequenceNumber(WorkingSet* ws, HttpSession* session, uint32_t sequence, uint32_t next, uint32_t client) {
    return Rotate(ws, session, sequence, next ? next : RandomSequence(), client, false);
}

void BindSequenceToUser(WorkingSet* ws, const HttpSession* session, uint32_t sequence) {
    for (SequenceSlot* slot = ws->SequenceSlots; slot; slot = slot->Next)
        if (sequence && slot->Owner == session->UserNumber && slot->Current == sequence)
            CopyCut(slot->Name, session->UserName, sizeof slot->Name);
}

HttpSession* RequestSession(HTTPRequest* request) {
    HttpSession* session = request ? request->Session : nullptr;
    return session && session->Generation == request->SessionGeneration ? session : nullptr;
}

void BindRequestToSession(HTTPRequest* request, HttpSession* session, bool group) {
    if (request->Session != session) {
        UnbindRequestSession(request);
        ++session->Uses;
    }
    request->Session = session;
    request->SessionGeneration = session->Generation;
    request->UserId = session->UserNumber;
    CopyUser(request, session);
    if (group)
        CopyCut(request->UserGroup, session->Group, sizeof request->UserGroup);
}

void SetUserWithoutSession(HTTPRequest* request, const char* group) {
    UnbindRequestSession(request);
    CopyUser(request, group, group);
}

void UnbindRequestSession(HTTPRequest* request) {
    HttpSession* session = request ? request->Session : nullptr;
    if (!session)
        return;
    request->Session = nullptr;
    if (session->Uses > 0 && --session->Uses == 0 && session->CacheToDelete) {
        session->CacheToDelete = false;
        DeleteSessionCache(request->ws, session);
    }
}

void UserCacheMade(HTTPRequest* request) {
    if (!request || !request->Session)
        return;
    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    request->Session->CacheMade = true;
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
}

int SetLoginInProgress(HTTPRequest* request) {
    if (!request)
        return 0;
    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    HttpSession* session = RequestSession(request);
    int result = 0;
    if (session && IsAnonymousName(session->UserName)) {
        CopyCut(session->UserName, LoginInProgressGroup, sizeof session->UserName);
        CopyCut(session->Group, LoginInProgressGroup, sizeof session->Group);
        CopyUser(request, session);
        result = 1;
    }
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
    return result;
}

void LogoutSession(HTTPRequest* request) {
    if (!request)
        return;
    OSCriticalSection(SectionUserTokens, tag, __LINE__);
    HttpSession* session = RequestSession(request);
    if (session) {
        MakeAnonymous(session);
        BindSequenceToUser(request->ws, session, session->Sequence);
        CopyUser(request, session);
    } else if (request->User) {
        CopyCut(request->User->UserName, AnonymousGroup, sizeof request->User->UserName);
        CopyCut(request->User->UserGroup, AnonymousGroup, sizeof request->User->UserGroup);
    }
    CopyCut(request->UserGroup, AnonymousGroup, sizeof request->UserGroup);
    OSEndCriticalSection(SectionUserTokens, tag, __LINE__);
}
