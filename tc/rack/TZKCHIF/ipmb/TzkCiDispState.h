// What the dispatcher's parts share inside one process: the channel handle,
// the thread handles, the handlers of asynchronous transactions by slot and
// the alert queue. None of it lives in the shared record.
#pragma once

#include "tc/rack/TZKCHIF/ipmb/TzkCiDisp.h"

#include <mutex>

namespace tzkcidisp {

struct list_item {
    list_item* next;
    list_item* prev;
    void* info;
};

struct alert_thread_data {
    list_item* alert_handlers = nullptr;
    list_item* alert_items = nullptr;
    local_semaphore mutex_alert_handlers = nullptr;
    local_semaphore mutex_alert_items = nullptr;
    local_semaphore number = nullptr;
    thread_handle produce_alert_thread = nullptr;
    thread_handle consume_alert_thread = nullptr;
};

struct Process {
    tzkci_handle the_handle = nullptr;
    // Guards the_handle: sends and a client's reopening.
    std::mutex handle_mutex;
    int is_server = 0;
    bool client_attached = false;
    alert_thread_data the_alert;
    thread_handle dispatch_thread = nullptr;
    thread_handle secondary_dispatch_thread = nullptr;
    thread_handle watchdog_thread = nullptr;
    thread_handle slot_threads[IPMB_SLOTS] = {};
    ipmb_response_handler slot_handlers[IPMB_SLOTS] = {};
    std::mutex slot_threads_mutex;
    int32_t last_alert_generation = 0;
};

Process& TheProcess();

bool Debug(uint32_t bit);
// Writes text to stream 2 when the debug mask has `bit`.
inline void DebugText(uint32_t bit, const char* text) {
    if (Debug(bit))
        xprintf(2, "%s", text);
}
int64_t NowSeconds();
void Count(uint32_t* counter);

// Receiving threads (the server's).
void* dispatch_thread(void* argument);
void* secondary_dispatch_thread(void* argument);
int ipmb_transaction_helper(int seq);
// Opens the client's channel (under sem_channel); closes it.
int init_client_channel();
int stop_client_channel();
// Ends this process's asynchronous transaction threads.
void kill_slot_threads(bool ownedOnly);

// Atomic field access inside the shared record.
inline int32_t Load(const int32_t& field) { return __atomic_load_n(&field, __ATOMIC_ACQUIRE); }
inline void Store(int32_t& field, int32_t value) { __atomic_store_n(&field, value, __ATOMIC_RELEASE); }

}  // namespace tzkcidisp
