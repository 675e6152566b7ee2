// The published extension interface: the control block a request hands to
// HttpExtensionProc, its four server callbacks, and the request codes of
// ServerSupportFunction (the standard ones and the server's private ones).
#pragma once

#include <cstdint>

typedef void* HCONN;

struct EXTENSION_CONTROL_BLOCK;

typedef int (*PFN_GETSERVERVARIABLE)(HCONN connection, char* name, void* buffer, uint32_t* size);
typedef int (*PFN_WRITECLIENT)(HCONN connection, void* buffer, uint32_t* bytes, uint32_t reserved);
typedef int (*PFN_READCLIENT)(HCONN connection, void* buffer, uint32_t* size);
// `data` is the data-type word of the published signature; the private
// codes pass a text, an output buffer or an output word (pointer-sized
// where a pointer is returned) through it.
typedef int (*PFN_SERVERSUPPORTFUNCTION)(HCONN connection, uint32_t code, void* buffer, uint32_t* size, uint32_t* data);

constexpr int HSE_LOG_BUFFER_LEN = 80;
constexpr uint32_t HSE_VERSION = 0x10000;

// Field order as published; cbSize is the size of this build's layout.
struct EXTENSION_CONTROL_BLOCK {
    uint32_t cbSize;
    uint32_t dwVersion;
    HCONN ConnID;
    uint32_t dwHttpStatusCode;
    char lpszLogData[HSE_LOG_BUFFER_LEN];
    char* lpszMethod;
    char* lpszQueryString;
    char* lpszPathInfo;
    char* lpszPathTranslated;
    uint32_t cbTotalBytes;
    uint32_t cbAvailable;
    unsigned char* lpbData;
    char* lpszContentType;
    PFN_GETSERVERVARIABLE GetServerVariable;
    PFN_WRITECLIENT WriteClient;
    PFN_READCLIENT ReadClient;
    PFN_SERVERSUPPORTFUNCTION ServerSupportFunction;
};

// Published results of HttpExtensionProc (the private ones are in
// IsapiReference.h).
enum : uint32_t {
    HSE_STATUS_SUCCESS = 1,
    HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2,
    HSE_STATUS_PENDING = 3,
    HSE_STATUS_ERROR = 4,
};

// Request codes of ServerSupportFunction.
enum : uint32_t {
    HSE_REQ_SEND_URL_REDIRECT_RESP = 1,
    HSE_REQ_SEND_URL = 2,
    HSE_REQ_SEND_RESPONSE_HEADER = 3,
    HSE_REQ_DONE_WITH_SESSION = 4,
    HSE_REQ_MAP_URL_TO_PATH = 1001,
    HSE_REQ_GET_SSPI_INFO = 1002,
    HSE_APPEND_LOG_PARAMETER = 1003,
    HSE_REQ_SEND_URL_EX = 1004,
    HSE_REQ_IO_COMPLETION = 1005,
    HSE_REQ_TRANSMIT_FILE = 1006,
    HSE_REQ_REFRESH_ISAPI_ACL = 1007,
    HSE_REQ_SEND_GENERIC_FILE = 2000,
    HSE_REQ_SEND_GENERIC_FORM = 2001,
    HSE_REQ_ISAPI_REGISTRATION = 2002,
    HSE_REQ_ISAPI_DEBUG = 2003,
    HSE_REQ_USER_DIRECTORY = 2004,
    HSE_REQ_CHECK_SECURITY = 2005,
    HSE_REQ_GET_COOKIE = 2006,
    HSE_REQ_PARSE_METHOD = 2007,
    HSE_REQ_GET_FORM_VALUE = 2008,
    HSE_REQ_GET_HTTP_HANDLE = 2009,
    HSE_REQ_CACHE_FILE = 2010,
    HSE_REQ_SET_CONTENT_TYPE = 2011,
    HSE_REQ_ADD_HTTP_HEADER = 2012,
    HSE_REQ_SEND_AS_FORM = 2013,
    HSE_REQ_PARSE_MULTIFORM = 2014,
    HSE_REQ_SEND_BUFFER_FORM = 2015,
    HSE_REQ_SET_FORM_TAG = 2016,
    HSE_REQ_CONFIGURATION_BASE = 2017,
    HSE_REQ_DEFAULT_LANGUAGE = 2018,
    HSE_REQ_LANGUAGE = 2019,
    HSE_REQ_GET_NAMESPACE = 2020,
    HSE_REQ_GET_CLIENT_ADDRESS = 2021,
    // The extension waits without the request's serialisation turn (a
    // long poll that takes its own lock only at each step): the requests
    // serialised behind it are served meanwhile. The turn is not taken
    // again in this call.
    HSE_REQ_GIVE_TURN_BACK = 2022,
};

// The record code 2014 takes in its buffer.
struct MultiFormRecord {
    uint32_t Flags;
    const char* First;
    const char* Second;
    uint32_t Status;
};

// Extension flag bits read by request processing.
enum : uint32_t {
    IsapiFlagUnknownMethods = 0x1,
    IsapiFlagSerializeAll = 0x4,
    IsapiFlagSerializePerUrl = 0x8,
    IsapiFlagEnglishOnly = 0x10,
    IsapiFlagCimMethods = 0x20,
    IsapiFlagOptionsAny = 0x40,
};
