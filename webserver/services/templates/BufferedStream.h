// The template engine's buffered file streams, and streams whose bytes stay
// in memory (tag texts, small templates). Every file stream of a server
// instance is in the instance's stream list, so that an open that fails for
// want of descriptors can free one: the file of the oldest read stream
// (smallest id) is closed, else that of the oldest write stream, whose mode
// turns from "w" to "a". A closed read stream goes on at its saved offset
// when it is used again; a closed write stream reopens to append.
//
// Each stream has a lock of its own, held while its file is opened, read
// into the buffer, written or closed, and while bytes go into a write
// stream's buffer (which the freeing of its descriptor writes out); the
// bytes of a read stream's buffer are its owner's alone. Critical section 7
// guards only the list: linking, unlinking and the freeing of a descriptor.
// A thread that frees a descriptor holds its own stream's lock and section
// 7 and only tries the locks of other streams, so two threads never wait
// on each other; while the only files are in use for a moment it tries
// again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>

struct HTTPRequest;

constexpr uint32_t StreamBufferSize = 8192;
// BufferedStream::Error once a read stream has read its last byte.
constexpr int StreamEndOfFile = -1;
// The longest token ReadToken hands out is one less than this.
constexpr int TokenBufferSize = 2048;

struct BufferedStream {
    BufferedStream* Next;  // in the instance's list
    HTTPRequest* Owner;
    char* Path;
    uint32_t Id;   // process-wide, from 1
    char* Buffer;  // read: the fill buffer; write: bytes not yet written
    uint32_t BufferSize;
    uint32_t BytesInBuffer;
    uint32_t ReadPosition;
    char Mode[8];              // "rb", "wb"; "ab" after a write stream lost its file
    off_t FileOffset;          // of the next fill
    uint32_t WriteCount;       // since the last open
    int File;                  // -1 while closed
    int Error;                 // 0, the errno of a failed open or write, or StreamEndOfFile
    BufferedStream* Previous;  // in the instance's list
    std::mutex Lock;
    std::string* Memory;          // the bytes of a stream kept in memory, else none
    std::atomic<bool> HoldsFile;  // File is open; read without the lock by FreeDescriptor
};

// Creates the stream (a read stream gets its buffer), takes the next id,
// makes the first open and links the stream into the owner's instance list.
// A descriptor already open on the path may be handed over. Never none.
BufferedStream* OpenStream(HTTPRequest* owner, const char* path, const char* mode, int descriptor = -1);
// A write stream whose bytes stay in memory; its path only names it. It is
// in no list: its owner closes it.
BufferedStream* OpenMemoryStream(HTTPRequest* owner, const char* path);
// Turns a memory stream into a read stream of its bytes from the start.
void ReadMemoryStream(BufferedStream* stream);
// The caller holds the stream's lock. Read stream: the unread bytes in the
// buffer after making sure there are some (0 at the end). Write stream: its
// error (0 when ready).
int StreamReady(BufferedStream* stream);
// 0..255, or -1 at the end.
int ReadStreamByte(BufferedStream* stream);
// Steps back one byte when the byte just read equals c.
void UnreadStreamByte(BufferedStream* stream, int c);
// One token of the template syntax (a run of blanks; "<" up to a line end
// or "<" or up to and including ">"; a single backslash or control
// character; any other run up to a blank, "<", backslash or control
// character), at most size - 1 bytes, terminated. Its length, 0 at the end.
int ReadToken(BufferedStream* stream, char* buffer, int size);
// Appends to the text every byte up to the next "<" that may open markup
// (one followed by "!", or one that ends the buffer; it stays unread) or
// the end: what ReadToken would give as tokens that are not markup, at
// once. The number of bytes appended.
size_t ReadText(BufferedStream* stream, std::string* text);
// Writes to a write stream that is ready; 0, else the stream's error (the
// bytes are dropped).
int WriteStreamBytes(BufferedStream* stream, const char* data, size_t length);
int WriteStreamText(BufferedStream* stream, const char* text);
// Writes what a write stream still buffers, closes the file, unlinks and
// frees the stream and clears the pointer. The stream's last error (0, or
// StreamEndOfFile for a read stream read to its end).
int CloseStream(BufferedStream** stream);

// Closes the stream on every way out of a scope.
struct StreamGuard {
    explicit StreamGuard(BufferedStream* opened) : stream(opened) {}
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;
    ~StreamGuard() { CloseStream(&stream); }
    BufferedStream* stream;
};
