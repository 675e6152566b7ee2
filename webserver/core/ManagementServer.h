// One management server configured for an adapter (kept by the web-server
// services, WorkingSet::ManagementServers): the notifier reports the
// adapter's discovery table to it by form posts.
#pragma once

#include <cstdint>
#include <ctime>

enum : uint32_t { ManagementServerNotify = 0x1 };

struct ManagementServer {
    ManagementServer* Next;
    char Name[64];
    uint32_t Address;  // IPv4, network order
    uint16_t Port;
    char* UrlPath;        // pooled
    uint32_t Flags;       // ManagementServerNotify: report to this server
    char* StateText;      // pooled; items separated by ';', among them "server=pending",
                          // "server=approved" or "server=disabled"
    time_t LastAnswered;  // time of the last answered post
    uint32_t LastStatus;  // HTTP status of the last post, 0 when none came
};
