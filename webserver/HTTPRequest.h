// The per-connection request record. The accept thread makes it inside a
// new memory group of the instance's root and the request thread reuses it
// for every request of a kept-alive connection; clearing the group frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <openssl/types.h>

struct WorkingSet;
struct ConnectionData;
struct WEXOIsapiReference;
struct EXTENSION_CONTROL_BLOCK;
struct ServerVariable;
struct HeaderEntry;
struct UserRecord;
struct FileNameEntry;
struct FormTag;
struct SteParameter;

constexpr int RequestAddressTextSize = 64;

struct HTTPRequest {
    uint32_t Size;
    std::atomic<void*> Ready;      // the request thread's handle; the thread waits for it
    int MemoryGroup;
    int Socket;                    // -1 once closed
    int SocketCopy;                // kept for the record's view and trace lines
    uint32_t ClientAddress;        // IPv4, network order
    uint32_t ClientPort;
    char ClientAddressText[RequestAddressTextSize];   // dotted; also names the memory group
    uint32_t KeepAlive;
    void* ActiveEntry;             // this request's ActiveHTTPRequest
    int Error;
    char* DataInBuffer;
    int DataInSize;
    int BytesReceived;
    int BytesParsed;
    char* RequestLine;
    uint32_t Method;
    uint32_t MajorVersion, MinorVersion;
    char* FullUri;
    char* CGIReference;
    uint32_t Unused1, Unused2;
    char* RequestType;
    uint32_t RequestLength;
    uint32_t RequestMode;
    char* Request;
    char* MappedName;
    char* PostQuery;
    uint32_t ForwardingFlags;
    char* IfModifiedSince;
    char* Cookie;
    char* Credentials;
    char* ForwardedUserName;
    char* ForwardedAccountName;
    uint32_t Unused3;
    ServerVariable* ServerVariables;
    HeaderEntry* Headers;
    // The reply fields and the login fields of request processing follow
    // here as their code arrives.
    uint32_t StatusCode;
    char* FormValue;
    char* ReplyHeaders;
    char* Language;
    FileNameEntry* FileNames;
    FormTag* FormTags;
    WorkingSet* ws;
    WEXOIsapiReference* Extension;
    ConnectionData* Connection;
    UserRecord* User;
    char* CacheFile;
    int CacheDescriptor;           // -1 when closed
    int CacheError;
    uint32_t ReadOffset;
    char* CacheBuffer;
    uint32_t CacheBufferSize;
    uint32_t BytesCached;
    uint32_t LastLength;
    uint32_t FormLockHeld;
    uint16_t NamespaceCounter;
    SSL* Tls;                      // none for plain HTTP
    SteParameter* SteParameters;
    EXTENSION_CONTROL_BLOCK* ControlBlock;
};
