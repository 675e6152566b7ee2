// The template engine's buffered streams: opening with the descriptor rule,
// buffered reads and writes, the token reader, and closing, one request's
// streams at its end included.
#include "webserver/services/templates/BufferedStream.h"

#include "webserver/http/HTTPRequest.h"
#include "webserver/os/OSCriticalSections.h"
#include "webserver/core/PoolText.h"
#include "webserver/services/templates/TemplateFiles.h"
#include "webserver/http/WebServicesRequests.h"
#include "webserver/core/WorkingSet.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

const char* const tag = "stream";
constexpr uint32_t YieldEveryWrites = 2500;
constexpr int PathMost = 259;

std::atomic<uint32_t> lastStreamId{0};

bool IsRead(const BufferedStream* s) { return s->Mode[0] == 'r'; }

int OpenFlags(const char* mode) {
    if (mode[0] == 'r')
        return O_RDONLY | O_CLOEXEC;
    if (mode[0] == 'a')
        return O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    return O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
}

// Writes the buffered bytes of a write stream; a failure becomes the
// stream's error and the bytes are dropped.
void Flush(BufferedStream* s) {
    uint32_t done = 0;
    while (done < s->BytesInBuffer && s->File >= 0 && s->Error == 0) {
        ssize_t n = write(s->File, s->Buffer + done, s->BytesInBuffer - done);
        if (n > 0)
            done += static_cast<uint32_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            s->Error = n < 0 ? errno : EIO;
    }
    s->BytesInBuffer = 0;
}

void CloseFile(BufferedStream* s) {
    if (s->File < 0)
        return;
    if (!IsRead(s))
        Flush(s);
    close(s->File);
    s->File = -1;
    s->HoldsFile = false;
}

// What a pass of FreeDescriptor achieved.
enum class Freeing { Freed, Busy, Nothing };

// Opens tried again when no stream held a file to free.
constexpr int ReopensWithoutHolder = 100;

// Closes the file of another stream of the instance: the read stream with
// the smallest id, else the write stream with the smallest id (which will
// append when it reopens). Only streams whose lock is free are looked at;
// Busy when none of those but a stream whose lock is taken holds a file
// (its owner is using it for a moment). The caller holds the own stream's
// lock.
Freeing FreeDescriptor(BufferedStream* own) {
    WorkingSet* ws = own->Owner->ws;
    BufferedStream* best = nullptr;
    bool busy = false;
    OSCriticalSection(SectionTagFiles, tag, __LINE__);
    for (BufferedStream* s = ws->Streams; s; s = s->Next) {
        if (s == own)
            continue;
        if (!s->Lock.try_lock()) {
            busy = busy || s->HoldsFile;
            continue;
        }
        bool better = s->File >= 0 &&
                      (!best || (IsRead(s) && !IsRead(best)) || (IsRead(s) == IsRead(best) && s->Id < best->Id));
        if (!better) {
            s->Lock.unlock();
            continue;
        }
        if (best)
            best->Lock.unlock();
        best = s;
    }
    if (best) {
        if (best->Mode[0] == 'w')
            best->Mode[0] = 'a';
        CloseFile(best);
        best->Lock.unlock();
    }
    OSEndCriticalSection(SectionTagFiles, tag, __LINE__);
    return best ? Freeing::Freed : busy ? Freeing::Busy : Freeing::Nothing;
}

void Link(BufferedStream* s) {
    WorkingSet* ws = s->Owner->ws;
    OSCriticalSection(SectionTagFiles, tag, __LINE__);
    s->Next = ws->Streams;
    if (ws->Streams)
        ws->Streams->Previous = s;
    ws->Streams = s;
    OSEndCriticalSection(SectionTagFiles, tag, __LINE__);
}

// The caller holds section 7.
void Unlink(BufferedStream* s) {
    WorkingSet* ws = s->Owner->ws;
    if (s->Previous)
        s->Previous->Next = s->Next;
    else if (ws->Streams == s)
        ws->Streams = s->Next;
    if (s->Next)
        s->Next->Previous = s->Previous;
    s->Next = s->Previous = nullptr;
}

// Closes the file and frees a stream that no list holds any more; its last
// error.
int Destroy(BufferedStream* s) {
    CloseFile(s);
    int error = s->Error;
    if (!s->Memory)
        delete[] s->Buffer;
    delete s->Memory;
    delete[] s->Path;
    delete s;
    return error;
}

// The next byte of a read stream. The buffer and the place in it are the
// owner's alone; only a fill, which may open the file, takes the lock, as
// another thread may close that file meanwhile.
inline int NextByte(BufferedStream* s) {
    if (s->ReadPosition >= s->BytesInBuffer) {
        std::lock_guard<std::mutex> hold(s->Lock);
        if (StreamReady(s) == 0)
            return -1;
    }
    return static_cast<unsigned char>(s->Buffer[s->ReadPosition++]);
}

inline void StepBack(BufferedStream* s, int c) {
    if (c >= 0 && s->ReadPosition > 0 && static_cast<unsigned char>(s->Buffer[s->ReadPosition - 1]) == c)
        --s->ReadPosition;
}

inline bool IsControl(int c) { return c < 0x20 || c == 0x7F; }

// A new stream record with its id, mode and path. Records and buffers come
// from the heap: the pools' one lock would make every request of the
// instance wait on every other one's streams.
BufferedStream* NewStream(HTTPRequest* owner, const char* path, const char* mode) {
    BufferedStream* s = new BufferedStream();
    s->Owner = owner;
    s->File = -1;
    s->Id = ++lastStreamId;
    CopyCut(s->Mode, mode && *mode ? mode : "rb", sizeof s->Mode);
    size_t length = path ? std::strlen(path) : 0;
    s->Path = new char[length + 1];
    std::memcpy(s->Path, path ? path : "", length + 1);
    if (length > PathMost)
        s->Error = ENAMETOOLONG;
    return s;
}

}  // namespace

BufferedStream* OpenMemoryStream(HTTPRequest* owner, const char* path) {
    // Without a descriptor it is in no list: only its owner ever uses it.
    BufferedStream* s = NewStream(owner, path, "wb");
    s->Memory = new std::string();
    return s;
}

void ReadMemoryStream(BufferedStream* s) {
    if (!s || !s->Memory)
        return;
    std::lock_guard<std::mutex> hold(s->Lock);
    CopyCut(s->Mode, "rb", sizeof s->Mode);
    s->Buffer = &(*s->Memory)[0];
    s->BufferSize = s->BytesInBuffer = static_cast<uint32_t>(s->Memory->size());
    s->ReadPosition = 0;
    s->Error = StreamEndOfFile;
}

BufferedStream* OpenStream(HTTPRequest* owner, const char* path, const char* mode, int descriptor) {
    BufferedStream* s = NewStream(owner, path, mode);
    s->BufferSize = StreamBufferSize;
    s->Buffer = new char[StreamBufferSize];
    if (descriptor >= 0) {
        if (s->Error == 0) {
            s->File = descriptor;
            s->HoldsFile = true;
        } else {
            close(descriptor);
        }
    }
    // Linked first, so that a file it opens can be found and closed.
    std::lock_guard<std::mutex> hold(s->Lock);
    Link(s);
    StreamReady(s);
    return s;
}

int StreamReady(BufferedStream* s) {
    if (s->Memory)
        return IsRead(s) ? static_cast<int>(s->BytesInBuffer - s->ReadPosition) : 0;
    bool freed = false;
    int reopens = 0;
    do {
        freed = false;
        if (s->File < 0 && s->Error == 0) {
            // Said before the open: another thread that finds no free
            // descriptor meanwhile waits for this one instead of giving up.
            s->HoldsFile = true;
            s->File = open(s->Path, OpenFlags(s->Mode), 0600);
            if (s->File < 0) {
                s->Error = errno;
                if (IsRead(s))
                    s->BytesInBuffer = s->ReadPosition = 0;
            }
            s->HoldsFile = s->File >= 0;
            s->WriteCount = 0;
        }
        if (s->File >= 0 || s->Error == StreamEndOfFile) {
            if (!IsRead(s)) {
                if (++s->WriteCount % YieldEveryWrites == 0)
                    sched_yield();
                return s->Error;
            }
            if (s->ReadPosition >= s->BytesInBuffer && s->Error != StreamEndOfFile) {
                ssize_t n;
                do
                    n = pread(s->File, s->Buffer, s->BufferSize, s->FileOffset);
                while (n < 0 && errno == EINTR);
                if (n < 0)
                    n = 0;
                if (static_cast<uint32_t>(n) < s->BufferSize) {
                    CloseFile(s);
                    s->Error = StreamEndOfFile;
                }
                s->FileOffset += n;
                s->BytesInBuffer = static_cast<uint32_t>(n);
                s->ReadPosition = 0;
            }
            return static_cast<int>(s->BytesInBuffer - s->ReadPosition);
        }
        // Only a want of descriptors is helped by closing another file; a
        // file whose owner is using it is tried again after a yield. When no
        // stream holds a file, one was closed between the failed open and
        // the search: the open is tried again, a bounded number of times.
        if (s->Error == EMFILE || s->Error == ENFILE) {
            Freeing freeing;
            do {
                sched_yield();
                freeing = FreeDescriptor(s);
            } while (freeing == Freeing::Busy);
            if (freeing == Freeing::Freed || (freeing == Freeing::Nothing && ++reopens <= ReopensWithoutHolder)) {
                s->Error = 0;
                freed = true;
            }
        }
    } while (freed);
    return IsRead(s) ? 0 : s->Error;
}

int ReadStreamByte(BufferedStream* s) {
    if (!s || !IsRead(s))
        return -1;
    return NextByte(s);
}

void UnreadStreamByte(BufferedStream* s, int c) {
    if (!s || !IsRead(s))
        return;
    StepBack(s, c);
}

int ReadToken(BufferedStream* s, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    if (!s || !IsRead(s) || size < 2)
        return 0;
    int first = NextByte(s);
    if (first < 0)
        return 0;
    int n = 0;
    buffer[n++] = static_cast<char>(first);
    if (first != '\\' && !IsControl(first)) {
        while (n < size - 1) {
            int c = NextByte(s);
            if (c < 0)
                break;
            bool ends;
            if (first == ' ')
                ends = c != ' ';
            else if (first == '<')
                ends = c == '\r' || c == '\n' || c == '<';
            else
                ends = c == ' ' || c == '<' || c == '\\' || IsControl(c);
            if (ends) {
                StepBack(s, c);
                break;
            }
            buffer[n++] = static_cast<char>(c);
            if (first == '<' && c == '>')
                break;
        }
    }
    buffer[n] = '\0';
    return n;
}

size_t ReadText(BufferedStream* s, std::string* text) {
    if (!s || !IsRead(s) || !text)
        return 0;
    size_t appended = 0;
    for (;;) {
        if (s->ReadPosition >= s->BytesInBuffer) {
            std::lock_guard<std::mutex> hold(s->Lock);
            if (StreamReady(s) == 0)
                return appended;
        }
        const char* from = s->Buffer + s->ReadPosition;
        const char* end = s->Buffer + s->BytesInBuffer;
        // Every "<" begins a token, and only one followed by "!" can be
        // markup: any other is text. A "<" that ends the buffer is left to
        // the token reader, which reads on into the next fill. The search
        // goes by the "!", far rarer in a page than "<".
        const char* opening = nullptr;
        for (const char* bang = from;
             (bang = static_cast<const char*>(std::memchr(bang, '!', static_cast<size_t>(end - bang))));)
            if (bang > from && bang[-1] == '<') {
                opening = bang - 1;
                break;
            } else {
                ++bang;
            }
        if (!opening && end > from && end[-1] == '<')
            opening = end - 1;
        size_t length = static_cast<size_t>((opening ? opening : end) - from);
        text->append(from, length);
        s->ReadPosition += static_cast<uint32_t>(length);
        appended += length;
        if (opening)
            return appended;
    }
}

int WriteStreamBytes(BufferedStream* s, const char* data, size_t length) {
    if (!s || IsRead(s))
        return EBADF;
    if (!data || length == 0)
        return 0;
    std::lock_guard<std::mutex> hold(s->Lock);
    if (s->Memory) {
        s->Memory->append(data, length);
        return 0;
    }
    int error = StreamReady(s);
    if (error)
        return error;
    while (length > 0 && s->Error == 0) {
        if (s->BytesInBuffer == s->BufferSize)
            Flush(s);
        size_t room = s->BufferSize - s->BytesInBuffer;
        size_t piece = length < room ? length : room;
        std::memcpy(s->Buffer + s->BytesInBuffer, data, piece);
        s->BytesInBuffer += static_cast<uint32_t>(piece);
        data += piece;
        length -= piece;
    }
    return s->Error;
}

int WriteStreamText(BufferedStream* s, const char* text) {
    return WriteStreamBytes(s, text, text ? std::strlen(text) : 0);
}

int CloseStream(BufferedStream** stream) {
    if (!stream || !*stream)
        return 0;
    BufferedStream* s = *stream;
    *stream = nullptr;
    if (!s->Memory) {
        OSCriticalSection(SectionTagFiles, tag, __LINE__);
        Unlink(s);
        OSEndCriticalSection(SectionTagFiles, tag, __LINE__);
    }
    return Destroy(s);
}

void CloseRequestStreams(HTTPRequest* request) {
    if (!request || !request->ws)
        return;
    WorkingSet* ws = request->ws;
    BufferedStream* owned = nullptr;
    OSCriticalSection(SectionWorkingSet, tag, __LINE__);
    OSCriticalSection(SectionTagFiles, tag, __LINE__);
    for (BufferedStream* s = ws->Streams; s;) {
        BufferedStream* next = s->Next;
        if (s->Owner == request) {
            Unlink(s);
            s->Next = owned;
            owned = s;
        }
        s = next;
    }
    OSEndCriticalSection(SectionTagFiles, tag, __LINE__);
    OSEndCriticalSection(SectionWorkingSet, tag, __LINE__);
    CloseStream(&request->TagStream);
    CloseStream(&request->TagText);
    ForgetTemplateMemo(request);
    while (owned) {
        BufferedStream* next = owned->Next;
        Destroy(owned);
        owned = next;
    }
}
