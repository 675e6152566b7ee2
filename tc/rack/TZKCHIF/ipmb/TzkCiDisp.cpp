// The dispatcher's lifecycle: alerts to the handlers of every attached
// process, the watchdog, the handshake that switches the management
// processor's traffic on and off, the channel, and the start and stop of the
// server and of its clients.
#include "tc/rack/TZKCHIF/ipmb/TzkCiDispState.h"
#include "tc/rack/TZKCHIF/ipmb/mibtable.h"

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <new>

// The values are matched to members by position, and tzkci_default_periods repeats the same list,
// so a changed default or a new member has to be entered in both places.
tzkci_dispatch_periods tzkci_periods = {10000, 80, 30000, 20, 10000, 200, 5000, 10000, 10000, 1000, 50, 100};

// Puts the start values back into a caller's structure, for instance after tzkci_periods was
// altered. A null pointer is accepted and does nothing.
void tzkci_default_periods(tzkci_dispatch_periods* periods) {
    if (periods)
        *periods = {10000, 80, 30000, 20, 10000, 200, 5000, 10000, 10000, 1000, 50, 100};
}

namespace tzkcidisp {

// The object is created by the first call, and the language makes that happen once even when
// several threads arrive together. It is never deleted, so a reference kept by a thread stays
// valid until the process ends.
Process& TheProcess() {
    static Process* process = new Process;  // threads may outlive static destruction
    return *process;
}

// A relaxed load is enough, since the mask only decides whether text is printed and orders no
// other data.
bool Debug(uint32_t bit) { return (__atomic_load_n(&tzkci_debug_mask, __ATOMIC_RELAXED) & bit) != 0; }

namespace {

const int globalSemaphores = 100;
// The application network function of IPMI, used here for both halves of the handshake.
const uint8_t netFnApp = 6;
const uint8_t cmdHandshake = 0x32;
// Leading bytes that master_alert_handler_server strips, so handlers see only what follows. An
// alert of 7 bytes or fewer is dropped and one of 8 bytes leaves a single byte.
const int alertHeader = 7;
// Entry i here belongs to entry i of poolCounts: 512 blocks of 16, 256 of 32, down to 32 of 1024.
// Sizes times counts come to 114688, which must fit into the_mem together with whatever the
// allocator keeps for itself.
const int poolSizes[TZKCI_POOLS] = {16, 32, 64, 128, 256, 512, 1024};
const int poolCounts[TZKCI_POOLS] = {512, 256, 128, 64, 64, 64, 32};

// The text goes through a "%s" format, so a percent sign in it is printed rather than read as a
// conversion.
void Trace(const char* text) {
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "%s", text);
}

void Error(const char* text) {
    if (Debug(TZKCI_DEBUG_ERRORS))
        xprintf(2, "%s", text);
}

// ---- The alert lists: circular, doubly linked, with a head -----------------

list_item* Append(list_item** head, void* info) {
    // The head's prev is the tail, so an item is added at the end without walking the list. The
    // caller holds the semaphore that guards the list. On failure the list is unchanged and info
    // still belongs to the caller, who must free it.
    auto* item = new (std::nothrow) list_item{nullptr, nullptr, info};
    if (!item) {
        Error("malloc failed in append!");
        return nullptr;
    }
    if (!*head) {
        // A lone item points to itself in both directions, which is what Unlink tests to see that
        // the list becomes empty.
        item->next = item->prev = item;
        *head = item;
    } else {
        list_item* last = (*head)->prev;
        item->next = *head;
        item->prev = last;
        last->next = item;
        (*head)->prev = item;
    }
    return item;
}

// Frees the list item but not what info points to, so the caller frees or takes over info first.
// The item must be in this list and the list's semaphore must be held, unless no other thread can
// reach the list any more.
void Unlink(list_item** head, list_item* item) {
    if (item->next == item) {
        *head = nullptr;
    } else {
        item->prev->next = item->next;
        item->next->prev = item->prev;
        // The second item moves up when the first is removed, which keeps the order of arrival.
        if (*head == item)
            *head = item->next;
    }
    delete item;
}

// Wraps the function pointer in an object, because info is a void pointer and C++ does not
// guarantee that a function pointer fits into one.
struct HandlerBox {
    ipmb_alert_handler function;
};

// Queues a private copy of an alert for the consume thread.
bool QueueAlert(const ipmb_buffer& alert) {
    alert_thread_data& the_alert = TheProcess().the_alert;
    auto* copy = new (std::nothrow) ipmb_buffer;
    if (!copy) {
        Error("malloc failed in append!");
        return false;
    }
    // The length comes from outside and is forced into 0 to IPMB_MAX_LENGTH before it is used as a
    // copy size. A negative length would otherwise turn into a huge size_t.
    int length = alert.length < 0 ? 0 : alert.length > IPMB_MAX_LENGTH ? IPMB_MAX_LENGTH : alert.length;
    memset(copy, 0, sizeof *copy);
    memcpy(copy->buffer, alert.buffer, size_t(length));
    copy->length = length;
    // The last byte is zero whatever the length, so an alert of exactly IPMB_MAX_LENGTH bytes
    // reaches the handlers with its final byte replaced by zero.
    copy->buffer[IPMB_MAX_LENGTH - 1] = 0;
    if (local_semaphore_down(the_alert.mutex_alert_items) < 0) {
        delete copy;
        return false;
    }
    bool queued = Append(&the_alert.alert_items, copy) != nullptr;
    local_semaphore_up(the_alert.mutex_alert_items);
    if (!queued) {
        delete copy;
        return false;
    }
    Trace("master_alert_server_handler: Notifying consume_alert_thread\n");
    // Raised only after the copy is in the list, so that the count of number follows the queued
    // alerts and a woken consumer finds one. From here the consume thread owns the copy and
    // deletes it.
    local_semaphore_up(the_alert.number);
    return true;
}

// Runs in the server and in each client. It sleeps on number, takes the oldest alert, calls the
// handlers and frees the alert. A semaphore wait that fails ends the thread, which is how
// cancelling it while it waits brings it to an end.
void* consume_alert_thread(void*) {
    alert_thread_data& the_alert = TheProcess().the_alert;
    for (;;) {
        Trace("consume_alert_thread: Waiting on alert\n");
        if (local_semaphore_down(the_alert.number) < 0) {
            if (!testcancel_thread())
                Error("Local Semaphore number interrupted in consume_alert_thread\n");
            return nullptr;
        }
        Trace("consume_alert_thread: Got an alert\n");
        if (local_semaphore_down(the_alert.mutex_alert_items) < 0) {
            Error("Local Semaphore mutex_alert_items interrupted in consume_alert_thread\n");
            return nullptr;
        }
        Trace("consume_alert_thread: About to pop alert\n");
        ipmb_buffer* alert = nullptr;
        if (the_alert.alert_items) {
            alert = static_cast<ipmb_buffer*>(the_alert.alert_items->info);
            Unlink(&the_alert.alert_items, the_alert.alert_items);
        }
        // The queue is released before the handlers run, so a slow handler does not keep new
        // alerts from being queued.
        local_semaphore_up(the_alert.mutex_alert_items);
        Trace("consume_alert_thread: Popped alert\n");
        // A wake-up that finds the queue empty is ignored.
        if (!alert)
            continue;
        if (local_semaphore_down(the_alert.mutex_alert_handlers) < 0) {
            delete alert;
            Error("Local Semaphore mutex_alert_handlers interrupted in consume_alert_thread\n");
            return nullptr;
        }
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "Thread %d begin alerting ....\n", getpid());
        // Handlers run in the order of registration until one returns nonzero, which hides the
        // alert from those after it. The semaphore stays held for the whole round so that no item
        // disappears under the walk; a handler must therefore not call setup_alert_handler or
        // remove_alert_handler itself.
        if (list_item* item = the_alert.alert_handlers) {
            do {
                auto* box = static_cast<HandlerBox*>(item->info);
                if (box->function(alert->length, alert->buffer) != 0)
                    break;
                item = item->next;
            } while (item != the_alert.alert_handlers);
        }
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "Thread %d end alerting ....\n", getpid());
        local_semaphore_up(the_alert.mutex_alert_handlers);
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "consume_alert_thread: Freeing alert %p\n", static_cast<void*>(alert));
        delete alert;
    }
}

// The client's half of the exchange in master_alert_handler_server. The server raises sem_1 once
// per client, each client copies the shared alert into its own queue and answers on sem_2. The
// shared alert is read without taking sem_lock, because the server holds that lock while it waits
// for the answers.
void* produce_alert_thread_client(void* argument) {
    auto* dispatch = static_cast<dispatch_thread_data*>(argument);
    Process& process = TheProcess();
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "produce alert thread pid = %d\n", getpid());
    for (;;) {
        if (semaphore_down(dispatch->sem_1) < 0) {
            Trace("Semaphore sem_1 was interrupted in produce_alert_thread_client ...\n");
            return nullptr;
        }
        Trace("produce alert thread sem_1 down\n");
        // A turn still around after the server stopped waiting (one given
        // back by another client as the wait ended) belongs to nobody.
        if (!Load(shm->support.alert_open))
            continue;
        // Each client takes one turn per alert: a turn for an alert this
        // client already has goes back to the others.
        int32_t generation = Load(shm->support.alert_generation);
        // With clients A and B and alert 7, the server raises sem_1 twice. If A wins both turns,
        // its second look finds 7 equal to its last generation, so it raises sem_1 again for B
        // instead of queueing the alert twice.
        if (generation == process.last_alert_generation) {
            semaphore_up(dispatch->sem_1);
            // The pause gives another client the chance to take the turn before this one grabs it
            // again. A nonzero result ends the thread.
            if (sleep_thread(5))
                return nullptr;
            continue;
        }
        process.last_alert_generation = generation;
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "produce_alert_thread_client: Making copy of alert %p\n", static_cast<void*>(&dispatch->alert));
        Trace("produce_alert_thread_client: Pushing new alert in the alert queue\n");
        alert_thread_data& the_alert = process.the_alert;
        auto* copy = new (std::nothrow) ipmb_buffer;
        bool ended = false;
        if (copy) {
            memset(copy, 0, sizeof *copy);
            int length = dispatch->alert.length;
            length = length < 0 ? 0 : length > IPMB_MAX_LENGTH ? IPMB_MAX_LENGTH : length;
            memcpy(copy->buffer, dispatch->alert.buffer, size_t(length));
            copy->length = length;
            copy->buffer[IPMB_MAX_LENGTH - 1] = 0;
            if (local_semaphore_down(the_alert.mutex_alert_items) < 0) {
                Error("Local Semaphore mutex_alert_items interrupted in produce_alert_thread\n");
                delete copy;
                ended = true;
            } else {
                bool queued = Append(&the_alert.alert_items, copy) != nullptr;
                local_semaphore_up(the_alert.mutex_alert_items);
                if (queued) {
                    Trace("produce_alert_thread_client: Notifying consume_alert_thread\n");
                    local_semaphore_up(the_alert.number);
                } else {
                    delete copy;
                }
            }
        }
        Trace("alert thread sem_2 up\n");
        // Answered even when the copy could not be made or queued, so the server does not sit out
        // its timeout. The answer means that the turn was used, not that a handler saw the alert.
        semaphore_up(dispatch->sem_2);
        if (ended)
            return nullptr;
    }
}

// number starts at 0 because it counts queued alerts, while the two mutexes start at 1 so that the
// first taker gets in. If one cannot be created, those before it are destroyed, and the caller has
// nothing to undo for this step.
int InitLocalSemaphores() {
    alert_thread_data& the_alert = TheProcess().the_alert;
    if (local_init_semaphore(&the_alert.number, 0) != 0)
        return -1;
    if (local_init_semaphore(&the_alert.mutex_alert_items, 1) != 0) {
        local_destroy_semaphore(&the_alert.number);
        return -1;
    }
    if (local_init_semaphore(&the_alert.mutex_alert_handlers, 1) != 0) {
        local_destroy_semaphore(&the_alert.mutex_alert_items);
        local_destroy_semaphore(&the_alert.number);
        return -1;
    }
    return 0;
}

// The lists are emptied without a lock, their semaphores being gone by then, so both alert threads
// must have ended first. Handles returned by setup_alert_handler are invalid afterwards.
void DestroyLocalSemaphores() {
    alert_thread_data& the_alert = TheProcess().the_alert;
    Trace("**Destroy local semaphore mutex_alert_items\n");
    local_destroy_semaphore(&the_alert.mutex_alert_items);
    Trace("**Destroy local semaphore mutex_alert_handlers\n");
    local_destroy_semaphore(&the_alert.mutex_alert_handlers);
    Trace("**Destroy local semaphore number\n");
    local_destroy_semaphore(&the_alert.number);
    // Alerts nobody consumed and handlers still registered go with them.
    while (the_alert.alert_items) {
        // The cast restores the real type, since deleting through a void pointer is undefined.
        // Alerts are ipmb_buffer objects and handlers are HandlerBox objects.
        delete static_cast<ipmb_buffer*>(the_alert.alert_items->info);
        Unlink(&the_alert.alert_items, the_alert.alert_items);
    }
    while (the_alert.alert_handlers) {
        delete static_cast<HandlerBox*>(the_alert.alert_handlers->info);
        Unlink(&the_alert.alert_handlers, the_alert.alert_handlers);
    }
}

// Threads that were not started are passed over, so the same function serves the server, which has
// no produce thread, and a client whose start failed half way.
void KillAlertThreads() {
    alert_thread_data& the_alert = TheProcess().the_alert;
    if (the_alert.consume_alert_thread) {
        Trace("killing consume alert thread\n");
        kill_thread(&the_alert.consume_alert_thread);
    }
    if (the_alert.produce_alert_thread) {
        Trace("killing produce alert thread\n");
        kill_thread(&the_alert.produce_alert_thread);
    }
}

// ---- Handshake -------------------------------------------------------------

// The rack description is read through the data cache once traffic is on;
// the read also sets the own ICMB address.
int ReadRackAfterHandshake() {
    rack description{};
    // The read stands first in the condition so that it also happens with debugging off; only the
    // printing depends on the mask.
    if (ipmb_get_data('D', 0, 0, Rack, &description.desc) == 0 && Debug(TZKCI_DEBUG_DISPATCH))
        print_rack(1, &description);
    // A failed read is not reported: the handshake has succeeded, and the start goes on without a
    // rack description.
    return 0;
}

// Switches the traffic on. It is called once the channel is open and the receiving threads run, as
// the answer has to come in through them. stop_ipmi_traffic sends the same command with 0 in place
// of the final 1.
int init_ipmi_traffic() {
    Trace("Handshake\n");
    ipmb_buffer answer{};
    int result = ipmb_trans_ex(&answer, 0, 0, netFnApp, cmdHandshake, 2, 0, 1);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "Handshake: rc = %d\n", result);
    if (result < 0) {
        Error("Did not receive initial handshake\n");
        // Merges the transport error with the handshake flag: the code is made positive, the flag
        // is or-ed in and the sum is negated again. Or-ing into the negative number directly would
        // change other bits of its two's complement form.
        return -((-result) | TZKCI_ERR_NO_HANDSHAKE);
    }
    // Byte 11 exists only from a length of 12 on, and it is used only if the completion code in
    // byte 10 is zero. A short or refused answer leaves fromSa as it was and still does not fail
    // the start.
    if (answer.length > 11 && answer.buffer[10] == 0) {
        __atomic_store_n(&shm->fromSa, answer.buffer[11], __ATOMIC_RELEASE);
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "Handshake On: cCode=%d BroskID=%2.2x\n", answer.buffer[10], answer.buffer[11]);
    }
    return ReadRackAfterHandshake();
}

// Needs an open channel, so it comes before stop_dispatch_server_channel. No answer buffer is
// given and the result is not looked at, since the shutdown continues either way.
void stop_ipmi_traffic() {
    ipmb_trans_ex(nullptr, 0, 0, netFnApp, cmdHandshake, 2, 0, 0);
    Trace("Handshake Off issued..\n");
    Trace("Handshake Off finished...\n");
}

// ---- Channel ---------------------------------------------------------------

int init_server_channel() {
    // Success raises sem_channel, which SetupDispatchData leaves down. Clients take that semaphore
    // before opening, so they wait until the channel exists. On failure the handle is cleared and
    // stop_server_channel has nothing to close.
    Process& process = TheProcess();
    int initialized = TzkCiInitialize(0);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "TzkCiInitialize() == %d\n", initialized);
    Trace("Creating the Channel\n");
    std::lock_guard<std::mutex> lock(process.handle_mutex);
    int result = TzkCiCreateRel(shm->the_dispatch.key, &process.the_handle, 256, 64, 256, 64, 0, 0);
    if (result == 0)
        semaphore_up(shm->the_dispatch.sem_channel);
    else
        process.the_handle = nullptr;
    return result;
}

void stop_server_channel() {
    Process& process = TheProcess();
    if (!process.the_handle)
        return;
    // Taking the semaphore waits for a client that is just opening the channel and makes later
    // ones wait until init_server_channel raises it again. A client that never gives it back only
    // delays the closing by the timeout.
    if (semaphore_down_timeout(shm->the_dispatch.sem_channel, tzkci_periods.channel_close_wait_ms) != 0)
        Error("Did not get semaphore for channel, closing channel anyhow...\n");
    Trace("Closing the channel\n");
    std::lock_guard<std::mutex> lock(process.handle_mutex);
    TzkCiCloseRel(process.the_handle);
    process.the_handle = nullptr;
}

// The thread handles belong to this process, while the fields in shared memory hold just 0 or 1 to
// show whether the threads run. They are cleared only while the shared memory is attached.
void KillDispatchThreads() {
    Process& process = TheProcess();
    Trace("**Kill Dispatch Threads\n");
    if (process.dispatch_thread)
        kill_thread(&process.dispatch_thread);
    if (process.secondary_dispatch_thread)
        kill_thread(&process.secondary_dispatch_thread);
    if (shm) {
        shm->the_dispatch.dispatch_thread = 0;
        shm->the_dispatch.secondary_dispatch_thread = 0;
    }
}

// The receiving threads end before the channel they read is closed.
void stop_dispatch_server_channel() {
    Trace("**Stopping Channel\n");
    KillDispatchThreads();
    Trace("**Close Channel\n");
    stop_server_channel();
    Trace("**Destroy channel\n");
}

// Serves the first start and each reopening by the watchdog. A step that fails undoes what was
// done before it, so after an error no channel or receiving thread is left and the caller need not
// clean up.
int init_dispatch_server_channel() {
    Process& process = TheProcess();
    dispatch_thread_data& dispatch = shm->the_dispatch;
    if (init_server_channel() != 0) {
        Error("Problems setting up IPMI channel\n");
        return -1;
    }
    // Set before the threads exist, so that the watchdog counts from now. After a reopening the
    // old heartbeat would still be past the threshold and would trigger another reset.
    __atomic_store_n(&dispatch.heartbeat, NowSeconds(), __ATOMIC_RELEASE);
    int result = create_thread(&process.dispatch_thread, dispatch_thread, &dispatch);
    if (result != 0) {
        Error("Problems setting up dispatch thread\n");
        stop_server_channel();
        return result;
    }
    dispatch.dispatch_thread = 1;
    result = create_thread(&process.secondary_dispatch_thread, secondary_dispatch_thread, &dispatch);
    if (result != 0) {
        Error("Problems setting up secondary dispatch thread\n");
        Error("Problems setting up dispatch threads\n");
        KillDispatchThreads();
        stop_server_channel();
        return result;
    }
    dispatch.secondary_dispatch_thread = 1;
    result = init_ipmi_traffic();
    if (result != 0) {
        Error("Problems pushing IPMI traffic over channel!\n");
        stop_dispatch_server_channel();
        return result;
    }
    return 0;
}

// Compares the age of the heartbeat with the threshold once per period; an age equal to the
// threshold still passes. Beyond it, the channel and its receiving threads are taken down and set
// up again, while clients, queues and shared memory stay in place.
void* watchdog_thread(void* argument) {
    auto* dispatch = static_cast<dispatch_thread_data*>(argument);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "watchdog thread pid = %d\n", getpid());
    for (;;) {
        if (sleep_thread(tzkci_periods.watchdog_period_ms))
            return nullptr;
        int64_t age = NowSeconds() - __atomic_load_n(&dispatch->heartbeat, __ATOMIC_ACQUIRE);
        if (age <= tzkci_periods.watchdog_threshold_s)
            continue;
        Error("watchdog sees no dispatch threads\n");
        __atomic_add_fetch(&dispatch->reset, 1, __ATOMIC_SEQ_CST);
        Error("tzkci watchdog: close channel!\n");
        stop_dispatch_server_channel();
        if (sleep_thread(tzkci_periods.reopen_pause_ms))
            return nullptr;
        Error("tzkci watchdog: reopen channel!\n");
        // The result is not needed. If the channel could not be created the heartbeat is still old
        // and the next period tries again; if a later step failed the heartbeat was renewed, and
        // the next try comes once the threshold has passed.
        init_dispatch_server_channel();
    }
}

// ---- Clients, as the server sees them ----------------------------------------

void kill_dispatch_clients() {
    // Works in three steps: tell every registered process to end, tell those that still own a
    // transaction slot after a grace time, then wait a limited time for the client count to reach
    // zero. The server's own service and main processes are spared throughout.
    Trace("kill_dispatch_clients() called\n");
    dispatch_thread_data& dispatch = shm->the_dispatch;
    int own = get_service_pid();
    int main = get_main_pid();
    for (int i = 0; i < IPMB_CLIENTS; ++i) {
        int pid = Load(dispatch.client_data[i]);
        if (pid == 0)
            continue;
        if (pid != own && pid != main) {
            if (Debug(TZKCI_DEBUG_DISPATCH))
                xprintf(2, "Killing pid %d\n", pid);
            send_server_to_client(pid, 255);
        } else if (Debug(TZKCI_DEBUG_DISPATCH)) {
            xprintf(2, "Sparing own pid %d\n", pid);
        }
    }
    sleep_thread(tzkci_periods.clients_grace_ms);
    // Slot 0 is left out of this pass.
    for (int seq = 1; seq < IPMB_SLOTS; ++seq) {
        int pid = Load(dispatch.thread_data[seq].pid);
        if (pid > 0 && pid != own && pid != main) {
            send_server_to_client(pid, 255);
            // The negative pid marks the slot as already told to end while keeping its owner
            // readable. stop_dispatch_client_helper accepts both signs when it frees its slots.
            Store(dispatch.thread_data[seq].pid, -pid);
        }
    }
    // Clients lower the count themselves in Unregister. The wait ends as soon as it reaches zero,
    // and at the latest after clients_polls rounds of clients_poll_ms each, so a hung client
    // cannot block the shutdown.
    for (int look = 0; look < tzkci_periods.clients_polls && Load(dispatch.number_clients) > 0; ++look) {
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "Dispatcher still sees %d clients...\n", Load(dispatch.number_clients));
        sleep_thread(tzkci_periods.clients_poll_ms);
    }
}

// ---- Server start, undone in reverse order ------------------------------------

enum ServerStage { Nothing, SharedMemory, GlobalSemaphores, LocalSemaphores, Channel, ConsumeThread, Watchdog };

// The stages are numbered in the order of the start, so each comparison undoes one step and all
// later ones have been undone before it. UndoServer(LocalSemaphores) removes both kinds of
// semaphores and the shared memory but does not touch the channel. A new stage must be placed in
// the enum where its step happens.
void UndoServer(ServerStage reached) {
    Process& process = TheProcess();
    if (reached >= ConsumeThread)
        KillAlertThreads();
    if (reached >= Channel) {
        stop_dispatch_server_channel();
        kill_slot_threads(false);
    }
    if (reached >= LocalSemaphores)
        DestroyLocalSemaphores();
    if (reached >= GlobalSemaphores)
        destroy_semaphores_server();
    if (reached >= SharedMemory)
        destroy_shared_memory();
    process.is_server = 0;
}

// Clears the whole block first, so pids, client entries and the count start at zero. Semaphores
// created before a failure are left to destroy_semaphores_server, which UndoServer calls.
int SetupDispatchData() {
    dispatch_thread_data& dispatch = shm->the_dispatch;
    memset(&dispatch, 0, sizeof dispatch);
    for (ipmb_thread_data& slot : dispatch.thread_data)
        if (init_semaphore(&slot.sem) != 0)
            return -1;
    // These two are locks and get one up, so that the first taker passes. The semaphores in the
    // loop below are signals and stay down until somebody raises them.
    if (init_semaphore(&dispatch.sem_lock) != 0 || semaphore_up(dispatch.sem_lock) != 0 ||
        init_semaphore(&dispatch.sem_status) != 0 || semaphore_up(dispatch.sem_status) != 0)
        return -1;
    for (int32_t* sem :
         {&dispatch.sem_1, &dispatch.sem_2, &dispatch.sem_3, &dispatch.sem_secondary, &dispatch.sem_channel})
        if (init_semaphore(sem) != 0)
            return -1;
    return 0;
}

int SetupStats() {
    shared_memory_stats& stats = shm->the_stats;
    memset(&stats, 0, sizeof stats);
    if (init_semaphore(&stats.sem) != 0 || semaphore_up(stats.sem) != 0)
        return -1;
    return 0;
}

int SetupAllocator() {
    memset(shm->the_mem, 0, sizeof shm->the_mem);
    int lock;
    if (init_semaphore(&lock) != 0 || semaphore_up(lock) != 0)
        return -1;
    // The result is the space used, or negative on failure.
    int used =
        shmem_allocator_ctor(&shm->the_allocator, lock, poolSizes, poolCounts, shm->the_mem, int(sizeof shm->the_mem));
    if (used < 0)
        return -1;
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "Setting up shared dynamic memory from %x spanning %x bytes\n",
                unsigned(_shared_ptr_ex(shm->the_mem, shm)), unsigned(used));
    return 0;
}

int SetupHashMap() {
    // Must follow SetupAllocator, because the map is built on the shared allocator. It has a lock
    // of its own, separate from the allocator's.
    int lock;
    if (init_semaphore(&lock) != 0 || semaphore_up(lock) != 0)
        return -1;
    if (str2void_ctor(&shm->the_hash_map, &shm->the_allocator, TZKCI_MAP_BUCKETS, lock) != 0)
        return -1;
    Trace("Initialized hash table\n");
    return 0;
}

// ---- Client start, undone in reverse order ------------------------------------

enum ClientStage { ClientNothing, ClientShared, ClientGlobal, ClientLocal, ClientRegistered, ClientChannel };

// The count is lowered only when an entry for this process is found, so a second call changes
// nothing and number_clients stays in step with the table.
void Unregister() {
    dispatch_thread_data& dispatch = shm->the_dispatch;
    int pid = getpid();
    for (int32_t& entry : dispatch.client_data) {
        if (Load(entry) == pid) {
            Store(entry, 0);
            __atomic_sub_fetch(&dispatch.number_clients, 1, __ATOMIC_SEQ_CST);
            return;
        }
    }
}

// Works like UndoServer, by comparing ordered stages. ClientChannel also covers the alert threads,
// so one stage serves a failure of either thread.
void UndoClient(ClientStage reached) {
    if (reached >= ClientChannel) {
        KillAlertThreads();
        stop_client_channel();
    }
    if (reached >= ClientRegistered)
        Unregister();
    if (reached >= ClientLocal)
        DestroyLocalSemaphores();
    if (reached >= ClientGlobal)
        destroy_semaphores_client();
    if (reached >= ClientShared)
        destroy_shared_memory();
}

}  // namespace

// The semaphore is held only while opening and is given back whether or not that worked, so
// clients open one after the other and the server can still take it to close. The timeout covers a
// server whose channel is closed at the moment.
int init_client_channel() {
    Process& process = TheProcess();
    if (semaphore_down_timeout(shm->the_dispatch.sem_channel, tzkci_periods.channel_wait_ms) != 0) {
        Error("Did not get semaphore for channel, unable to open client connection...\n");
        return -TZKCI_ERR_SEMAPHORE;
    }
    int initialized = TzkCiInitialize(0);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "TzkCiInitialize() == %d\n", initialized);
    Trace("Opening the Channel\n");
    int result;
    {
        std::lock_guard<std::mutex> lock(process.handle_mutex);
        char key[TZKCI_KEY_SIZE];
        memcpy(key, shm->the_dispatch.key, sizeof key);
        result = TzkCiOpenRel(key, &process.the_handle);
        if (result != 0)
            process.the_handle = nullptr;
    }
    semaphore_up(shm->the_dispatch.sem_channel);
    return result;
}

// Clearing the handle makes a second call harmless. Unlike the server's version it does not take
// sem_channel, as the channel itself stays open for the others.
int stop_client_channel() {
    Process& process = TheProcess();
    std::lock_guard<std::mutex> lock(process.handle_mutex);
    if (process.the_handle) {
        Trace("Closing the channel\n");
        TzkCiCloseRel(process.the_handle);
        process.the_handle = nullptr;
    }
    return 0;
}

}  // namespace tzkcidisp

using namespace tzkcidisp;

// Returns the list item as an opaque handle for remove_alert_handler, or null if nothing was
// registered. The same function registered twice gets two items and is called twice for an alert.
void* setup_alert_handler(ipmb_alert_handler function) {
    alert_thread_data& the_alert = TheProcess().the_alert;
    if (!function)
        return nullptr;
    if (local_semaphore_down(the_alert.mutex_alert_handlers) < 0) {
        Error("Local Semaphore mutex_alert_handlers interrupted in setup_alert_handler\n");
        return nullptr;
    }
    auto* box = new (std::nothrow) HandlerBox{function};
    list_item* item = box ? Append(&the_alert.alert_handlers, box) : nullptr;
    // The box is still owned here if no item was made; deleting null, when the box itself could
    // not be allocated, is allowed.
    if (!item)
        delete box;
    local_semaphore_up(the_alert.mutex_alert_handlers);
    return item;
}

// Waits for a running round of handlers, because the consume thread holds the same semaphore. Once
// this has returned 0, that registration is neither running nor called again.
int remove_alert_handler(void* handle) {
    alert_thread_data& the_alert = TheProcess().the_alert;
    if (local_semaphore_down(the_alert.mutex_alert_handlers) < 0) {
        Error("Local Semaphore mutex_alert_handlers interrupted in remove_alert_handler\n");
        return -TZKCI_ERR_SEMAPHORE;
    }
    int result = -TZKCI_ERR_ALERT_REMOVAL;
    if (list_item* item = the_alert.alert_handlers) {
        do {
            // The handle is only compared, not followed, so null or a value that is not in the
            // list ends in the removal error instead of a bad access.
            if (item == handle) {
                delete static_cast<HandlerBox*>(item->info);
                Unlink(&the_alert.alert_handlers, item);
                result = 0;
                break;
            }
            item = item->next;
        } while (item != the_alert.alert_handlers);
    }
    local_semaphore_up(the_alert.mutex_alert_handlers);
    return result;
}

// Hands one alert to this process and to every client. sem_lock is held to the end: it keeps
// alerts from overwriting each other in the shared buffer, and it keeps clients from starting or
// stopping while they are being counted and served. The return value is 0 in every case, so
// failures show up only in the debug output.
int master_alert_handler_server(int length, const uint8_t* bytes) {
    if (!shm)
        return 0;
    dispatch_thread_data& dispatch = shm->the_dispatch;
    Trace("alert on\n");
    if (semaphore_down(dispatch.sem_lock) < 0) {
        Error("Semaphore sem_lock interrupted in master_alert_handler_server\n");
        return 0;
    }
    // Nothing is left once the 7 leading bytes are gone.
    if (!bytes || length <= alertHeader) {
        semaphore_up(dispatch.sem_lock);
        return 0;
    }
    // A message of 20 bytes gives 13 bytes of alert. Longer ones are cut to the size of the shared
    // buffer.
    int stripped = length - alertHeader;
    if (stripped > IPMB_MAX_LENGTH)
        stripped = IPMB_MAX_LENGTH;
    memcpy(dispatch.alert.buffer, bytes + alertHeader, size_t(stripped));
    dispatch.alert.length = stripped;
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "master_alert_server_handler: Making copy of alert %p\n", static_cast<const void*>(bytes));
    Trace("master_alert_server_handler: Pushing new alert in the alert queue\n");
    // The server's own handlers are served through the local queue, not through sem_1, which is
    // why the server needs no produce thread. If this fails, the clients do not get the alert
    // either.
    if (!QueueAlert(dispatch.alert)) {
        Error("Local Semaphore mutex_alert_items interrupted in master_alert_handler_server\n");
        semaphore_up(dispatch.sem_lock);
        return 0;
    }
    int clients = Load(dispatch.number_clients);
    if (clients > 0) {
        // Drops answers that came in after an earlier alert had timed out; they would otherwise be
        // counted for this one.
        semaphore_set(dispatch.sem_2, 0);
        // The new generation and the open flag are set before the first sem_1 is raised, because a
        // client woken by it checks both at once and would throw its turn away on old values.
        __atomic_add_fetch(&shm->support.alert_generation, 1, __ATOMIC_SEQ_CST);
        __atomic_store_n(&shm->support.alert_open, 1, __ATOMIC_SEQ_CST);
        for (int i = 0; i < clients; ++i) {
            Trace("master alert handler sem1 up\n");
            semaphore_up(dispatch.sem_1);
        }
        int reached = 0;
        // Each answer has its own timeout, so with 3 silent clients the alert takes up to three
        // times alert_wait_ms, with sem_lock held all the while.
        for (int i = 0; i < clients; ++i) {
            if (semaphore_down_timeout(dispatch.sem_2, tzkci_periods.alert_wait_ms) == 0) {
                Trace("master alert handler sem2 down\n");
                ++reached;
            } else {
                Error("Semaphore sem_2 interrupted in master_alert_handler_server\n");
            }
        }
        // Turns nobody took are not left for a later alert.
        __atomic_store_n(&shm->support.alert_open, 0, __ATOMIC_SEQ_CST);
        semaphore_set(dispatch.sem_1, 0);
        if (reached < clients && Debug(TZKCI_DEBUG_ERRORS))
            xprintf(2, "Alert only seems to reach %d out of %d client applications\n", reached, clients);
    }
    semaphore_up(dispatch.sem_lock);
    return 0;
}

// Brings the server up from the bottom: shared memory, global and local semaphores, the shared
// structures, the channel, and finally the threads. Every failure passes UndoServer the last stage
// that was completed.
int start_dispatch_server_helper(void) {
    Process& process = TheProcess();
    process.is_server = 1;
    configure_behavior();
    if (setup_shared_memory(1) != 0) {
        Error("Problems setting up shared memory\n");
        process.is_server = 0;
        return -1;
    }
    int semid = -1;
    if (setup_semaphores_server(globalSemaphores, &semid) != 0) {
        Error("Problems setting up semaphores\n");
        UndoServer(SharedMemory);
        return -1;
    }
    if (InitLocalSemaphores() != 0) {
        Error("Problems setting up local semaphore\n");
        UndoServer(GlobalSemaphores);
        return -1;
    }
    // The four shared structures have no stage of their own: their semaphores go with the global
    // ones and the rest goes with the shared memory.
    if (SetupDispatchData() != 0) {
        Error("Problems setting up dispatch data\n");
        UndoServer(LocalSemaphores);
        return -1;
    }
    if (SetupStats() != 0) {
        Error("Problems setting up stats data\n");
        UndoServer(LocalSemaphores);
        return -1;
    }
    if (SetupAllocator() != 0) {
        Error("Problems setting up dynamic mem allocator!\n");
        UndoServer(LocalSemaphores);
        return -1;
    }
    if (SetupHashMap() != 0) {
        Error("Problems setting up hash table!\n");
        UndoServer(LocalSemaphores);
        return -1;
    }
    shm->the_dispatch.number_clients = 0;
    // The support block lies outside the part that SetupDispatchData clears, so its alert fields
    // are reset here.
    shm->support.alert_generation = 0;
    shm->support.alert_open = 0;
    __atomic_store_n(&shm->the_dispatch.heartbeat, NowSeconds(), __ATOMIC_RELEASE);
    int result = init_dispatch_server_channel();
    if (result != 0) {
        Error("Problems setting up communication with channel!\n");
        // init_dispatch_server_channel has already cleaned up after itself, so the undoing starts
        // one stage below Channel.
        UndoServer(LocalSemaphores);
        return result;
    }
    result = create_thread(&process.the_alert.consume_alert_thread, consume_alert_thread, nullptr);
    if (result != 0) {
        Error("start_dispatch_server: Problems starting the consume alert thread\n");
        UndoServer(Channel);
        return result;
    }
    // Started last, so that it cannot close and reopen the channel while the start is still under
    // way.
    result = create_thread(&process.watchdog_thread, watchdog_thread, &shm->the_dispatch);
    if (result != 0) {
        Error("Problems setting up watchdog thread\n");
        Error("Problems setting up watchdog thread!\n");
        UndoServer(ConsumeThread);
        return result;
    }
    shm->the_dispatch.watchdog_thread = 1;
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "Starting with rc = %d\n", 0);
    return 0;
}

// Takes the server down in an order that matters: clients leave while semaphores and shared memory
// still exist, the handshake goes out while the channel is open, and shared memory goes last.
// Without a running server it does nothing and returns 0.
int stop_dispatch_server_helper(void) {
    Process& process = TheProcess();
    if (!process.is_server || !shm)
        return 0;
    // From here on clients refuse to start and their transactions end.
    shm->signal_value = 0xFF;
    ipmb_change_cfg(200, 1);
    Trace("**Kill Clients\n");
    kill_dispatch_clients();
    Trace("**Stop Alert Threads\n");
    KillAlertThreads();
    Trace("*Stop Traffic(handshake off)\n");
    stop_ipmi_traffic();
    Trace("**Destroy Watchdog Thread\n");
    // The watchdog ends before the channel is closed; otherwise it could find the heartbeat too
    // old and open the channel again during the shutdown.
    if (process.watchdog_thread) {
        Trace("killing watchdog thread\n");
        kill_thread(&process.watchdog_thread);
        shm->the_dispatch.watchdog_thread = 0;
    }
    Trace("**Stop Channel\n");
    stop_dispatch_server_channel();
    kill_slot_threads(false);
    Trace("**Destroy Local Semaphore\n");
    DestroyLocalSemaphores();
    Trace("**Destroy Global Semaphores\n");
    Trace("**Destroy global semaphores\n");
    destroy_semaphores_server();
    Trace("**Destroy Shared Memory\n");
    Trace("**Destroy shared memory\n");
    destroy_shared_memory();
    process.is_server = 0;
    return 0;
}

// Attaches this process to a running server. A second call while attached is reported but returns
// 0, so callers cannot tell it from a fresh start.
int start_dispatch_client_helper(void) {
    Process& process = TheProcess();
    if (process.client_attached) {
        Error("start_dispatch_client: Already started!\n");
        return 0;
    }
    process.is_server = 0;
    configure_behavior();
    if (setup_shared_memory(0) != 0) {
        Error("start_dispatch_client: Problems setting up shared memory\n");
        return -1;
    }
    // stop_dispatch_server_helper sets this value before it ends the clients. Turning newcomers
    // away here keeps them off memory that is about to go.
    if (shm->signal_value == 0xFF) {
        Error("start_dispatch_client: Server is in the process of shutting down\n");
        UndoClient(ClientShared);
        return -255;
    }
    int semid = -1;
    if (setup_semaphores_client(globalSemaphores, &semid) != 0) {
        Error("start_dispatch_client: Problems setting up global semaphores\n");
        UndoClient(ClientShared);
        return -1;
    }
    if (InitLocalSemaphores() != 0) {
        Error("start_dispatch_client: Problems setting up local semaphore\n");
        UndoClient(ClientGlobal);
        return -1;
    }
    dispatch_thread_data& dispatch = shm->the_dispatch;
    // Held until both alert threads exist. The server needs the same lock to send an alert, so it
    // counts this client either not at all or with its produce thread ready to answer.
    if (semaphore_down(dispatch.sem_lock) < 0) {
        Error("Semaphore sem_lock was interrupted in start_dispatch_client...\n");
        UndoClient(ClientLocal);
        return -TZKCI_ERR_SEMAPHORE;
    }
    bool registered = false;
    for (int32_t& entry : dispatch.client_data) {
        if (Load(entry) == 0) {
            Store(entry, getpid());
            __atomic_add_fetch(&dispatch.number_clients, 1, __ATOMIC_SEQ_CST);
            registered = true;
            break;
        }
    }
    // The client table is full. The lock is given back before undoing, because it lives in the
    // shared memory that UndoClient detaches; the later error paths do the same.
    if (!registered) {
        semaphore_up(dispatch.sem_lock);
        UndoClient(ClientLocal);
        return -1;
    }
    srand(shm->fromSa);
    // Earlier alerts count as seen. If the generation is 41 now, the next alert brings 42 and is
    // taken as new.
    process.last_alert_generation = Load(shm->support.alert_generation);
    if (init_client_channel() != 0) {
        Error("start_dispatch_client: Problems setting up channel\n");
        semaphore_up(dispatch.sem_lock);
        UndoClient(ClientRegistered);
        return -1;
    }
    int result = create_thread(&process.the_alert.produce_alert_thread, produce_alert_thread_client, &dispatch);
    if (result != 0) {
        Error("start_dispatch_client: Problems starting the produce alert thread\n");
        semaphore_up(dispatch.sem_lock);
        UndoClient(ClientChannel);
        return result;
    }
    result = create_thread(&process.the_alert.consume_alert_thread, consume_alert_thread, &dispatch);
    if (result != 0) {
        Error("start_dispatch_client: Problems starting the consume alert thread\n");
        semaphore_up(dispatch.sem_lock);
        UndoClient(ClientChannel);
        return result;
    }
    semaphore_up(dispatch.sem_lock);
    process.client_attached = true;
    return 0;
}

// Reverses the start. If sem_lock cannot be taken, nothing has been changed yet and the client
// stays attached, so the call can be repeated.
int stop_dispatch_client_helper(void) {
    Process& process = TheProcess();
    if (!process.client_attached || !shm) {
        Error("stop_dispatch_client: Already stopped!\n");
        return 0;
    }
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "kill_client_threads() for %d called\n", getpid());
    dispatch_thread_data& dispatch = shm->the_dispatch;
    if (semaphore_down(dispatch.sem_lock) < 0) {
        Error("Semaphore sem_lock was interrupted in stop_dispatch_client...\n");
        return -TZKCI_ERR_SEMAPHORE;
    }
    Trace("**Destroy Alert Threads\n");
    // With sem_lock held no alert is being handed out, so the server is not left waiting for an
    // answer from the thread that ends here.
    KillAlertThreads();
    Trace("Unregister client\n");
    Unregister();
    Trace("Kill all client worker threads\n");
    kill_slot_threads(true);
    int own = get_service_pid();
    for (ipmb_thread_data& slot : dispatch.thread_data) {
        int32_t owner = Load(slot.pid);
        // A slot of process 4711 may hold 4711, or -4711 if kill_dispatch_clients has marked it.
        // Both are freed, so the slot does not stay taken after its owner has gone.
        if (owner == own || owner == -own)
            Store(slot.pid, 0);
    }
    // Released before the teardown below, which detaches the memory the semaphore's number is read
    // from.
    semaphore_up(dispatch.sem_lock);
    Trace("Close channel\n");
    stop_client_channel();
    Trace("Destroy local sem\n");
    DestroyLocalSemaphores();
    Trace("Destroy global semaphore\n");
    destroy_semaphores_client();
    Trace("Destroy shared mem\n");
    destroy_shared_memory();
    process.client_attached = false;
    return 0;
}
