#include "ServerVariables.h"

#include "DebugLog.h"
#include "HTTPRequest.h"
#include "HttpText.h"
#include "MemoryPool.h"
#include "WorkingSet.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const tag = "servervars";

const char* const variableNames[ServerVariableCount] = {
    "ALL_HTTP",       "AUTH_TYPE",       "CONTENT_LENGTH", "CONTENT_TYPE", "GATEWAY_INTERFACE", "HTTP_ACCEPT",
    "HTTP_AUTHORIZATION", "LOGON_USER",  "PATH_INFO",      "PATH_TRANSLATED", "QUERY_STRING",  "REMOTE_ADDR",
    "REMOTE_HOST",    "REMOTE_USER",     "REQUEST_METHOD", "SCRIPT_NAME",  "SERVER_NAME",       "SERVER_PORT",
    "SERVER_PROTOCOL", "SERVER_SOFTWARE", "URL",           "USER_AGENT",   "HTTP_COOKIE",       "HTTP_REFERER",
};

}  // namespace

ServerVariable* MakeServerVariableTable(HTTPRequest* request) {
    int root = request->ws->MemoryRoot;
    ServerVariable* table = static_cast<ServerVariable*>(
        TzkWexoCallocMemory(&root, &request->MemoryGroup, ServerVariableCount + 1, sizeof(ServerVariable), tag,
                            __LINE__));
    for (int n = 0; n < ServerVariableCount; ++n)
        table[n].Name = variableNames[n];
    return table;
}

ServerVariable* TzkWexoPutServerVariable(HTTPRequest* request, const char* name, const char* prefix,
                                         const char* value, int replace) {
    if (!request || !request->ServerVariables || !name)
        return nullptr;
    ServerVariable* entry = request->ServerVariables;
    size_t nameLength = std::strlen(name);
    while (entry->Name && strncasecmp(entry->Name, name, nameLength) != 0)
        ++entry;
    if (!entry->Name)
        return entry;
    std::string part = value ? value : "";
    if (prefix && std::strcmp(prefix, "HTTP_") == 0) {
        size_t colon = part.find(':');
        for (size_t n = 0; n < part.size() && n < colon; ++n)
            part[n] = part[n] == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(part[n])));
    }
    std::string text;
    if (!replace && entry->Value && *entry->Value)
        text = std::string(entry->Value) + "\n";
    text += (prefix ? prefix : "") + part;
    if (replace && entry->Value && text == entry->Value)
        return nullptr;
    int root = request->ws->MemoryRoot;
    TzkWexoReplaceString(&entry->Value, text.c_str(), &root, &request->MemoryGroup, tag, __LINE__);
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("TzkWexoPutServerVariable[%d]: %s = %s\n", request->Socket, entry->Name,
                          IsSecretHeaderName(entry->Name) ? "*****" : MaskedForTrace(entry->Value).c_str());
    return entry;
}

const char* LookupServerVariable(HTTPRequest* request, const char* name) {
    if (!request || !request->ServerVariables || !name)
        return "";
    for (ServerVariable* entry = request->ServerVariables; entry->Name; ++entry)
        if (strcasecmp(entry->Name, name) == 0)
            return entry->Value ? entry->Value : "";
    return "";
}

HeaderEntry* TzkWexoAddHeaderToTable(int socket, int* root, int* group, HeaderEntry** list, const char* name,
                                     const char* text) {
    if (!list || !text)
        return nullptr;
    std::string headerName, value;
    if (name) {
        headerName = name;
        value = text;
    } else {
        const char* colon = std::strchr(text, ':');
        if (!colon)
            return nullptr;
        headerName.assign(text, static_cast<size_t>(colon - text));
        value = colon + 1;
    }
    HeaderEntry* node =
        static_cast<HeaderEntry*>(TzkWexoCallocMemory(root, group, 1, sizeof(HeaderEntry), "headertable", __LINE__));
    node->Name = TzkWexoDuplicateString(headerName.c_str(), root, group, "headertable", __LINE__);
    node->Value = TzkWexoDuplicateString(value.c_str(), root, group, "headertable", __LINE__);
    HeaderEntry** link = list;
    while (*link)
        link = &(*link)->Next;
    *link = node;
    if (DebugCategoryEnabled(DebugHttp))
        TzkWexoDebugPrint("TzkWexoAddHeaderToTable[%d]: %s = %s\n", socket, node->Name,
                          IsSecretHeaderName(node->Name) ? "*****" : node->Value);
    return node;
}

const char* FindHeaderValue(const HeaderEntry* list, const char* name) {
    for (; list && name; list = list->Next)
        if (list->Name && strcasecmp(list->Name, name) == 0)
            return list->Value;
    return nullptr;
}
