// The dispatcher's sequence slots and transactions, and the server's two
// receiving threads that route each answer to its slot: the one that reads
// the channel and the Get Message loop that drains the controller's queue.
#include "tc/rack/TZKCHIF/ipmb/TzkCiDispState.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace tzkcidisp {

namespace {

// One above the largest completion byte, so no real answer can be mistaken for it. Negated it
// equals -TZKCI_ERR_TIMEOUT.
const int32_t noAnswer = 0x100;
const int32_t waitForever = 0x7FFFFFFF;
// Busy answers tolerated within one transaction. They do not use up a try, so this count is what
// ends the resending to a controller that stays busy.
const int backOffAllowance = 3000;
const uint8_t completionBusy = 0xC4;
const uint8_t completionNoData = 0x80;
const int headerSize = sizeof(chif_pkthdr);
const uint8_t netFnApp = 6;
const uint8_t cmdGetMessage = 0x33;

// Checks neither shm nor the range; callers go through ValidSeq first or use a number they already
// hold.
ipmb_thread_data& Slot(int seq) { return shm->the_dispatch.thread_data[seq]; }

bool ValidSeq(int seq) { return shm && seq >= 0 && seq < IPMB_SLOTS; }

void Trace(const char* text) {
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "%s", text);
}

void Error(const char* text) {
    if (Debug(TZKCI_DEBUG_ERRORS))
        xprintf(2, "%s", text);
}

// Closes the client's channel, waits and opens it again.
void ReopenClientChannel() {
    // The pause can be cut short by a cancel request. The channel then stays closed, so a thread
    // that is being stopped does not open a new one.
    stop_client_channel();
    sleep_thread(tzkci_periods.reopen_pause_ms);
    if (!testcancel_thread())
        init_client_channel();
}

// Sends the slot's request on the channel; the channel's status.
int Send(int seq) {
    // The status starts as a bad connection, so a missing handle looks to the caller like a broken
    // channel and makes a client reopen it. The mutex keeps the handle from being used by two
    // sends of this process at once.
    Process& process = TheProcess();
    int status = tzkci_status_bad_connection;
    ipmb_thread_data& slot = Slot(seq);
    std::lock_guard<std::mutex> lock(process.handle_mutex);
    if (process.the_handle)
        TzkCiSendRel(process.the_handle, slot.request.buffer, slot.request.length, &status, 0);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "Send in seqNum %d returned with error = %d\n", seq, status);
    return status;
}

// The slot number travels inside the pointer argument. The handler flag has to be read before the
// helper runs, because freeing the slot clears it; read afterwards, the slot would be freed twice,
// perhaps after someone else had claimed it.
void* TransactionThread(void* argument) {
    int seq = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "transaction_thread pid = %d\n", getpid());
    // With a handler the helper frees the slot; without one the thread does.
    bool handled = Load(Slot(seq).on_response) != 0;
    ipmb_transaction_helper(seq);
    if (!handled)
        mk_ipmb_buffers_unused(seq);
    return nullptr;
}

}  // namespace

int64_t NowSeconds() { return static_cast<int64_t>(time(nullptr)); }

void Count(uint32_t* counter) {
    if (shm)
        atomic_increment(shm->the_stats.sem, counter);
}

// Sends the slot's request and sleeps on the slot's semaphore until a receiving thread has stored
// the answer, resending as the tries allow. Gives 0, -0x200 while an awaited answer is still
// outstanding, or the negated completion code. The caller must have set status, ms, retry and
// on_response. With a handler the slot is freed on each way out past the range check; without one
// it stays claimed.
int ipmb_transaction_helper(int seq) {
    if (!ValidSeq(seq))
        return -TZKCI_ERR_NO_SEQUENCE;
    Process& process = TheProcess();
    ipmb_thread_data& slot = Slot(seq);
    dispatch_thread_data& dispatch = shm->the_dispatch;
    // Shared memory holds just a flag; the function pointer comes from this process's own table,
    // since an address means nothing in another process.
    ipmb_response_handler handler = Load(slot.on_response) ? process.slot_handlers[seq] : nullptr;
    Store(slot.error, noAnswer);
    Store(slot.response.length, 0);
    int backOffs = backOffAllowance;
    int tries = 0;
    const int retry = slot.retry;
    const int ms = slot.ms;
    while (tries < retry) {
        // A client gives up at once when the service has been marked dead, by itself or by another
        // process. The result equals -TZKCI_ERR_TIMEOUT.
        if (!process.is_server && shm->signal_value == 0xFF) {
            Error("*** Service appears dead\n");
            if (handler)
                mk_ipmb_buffers_unused(seq);
            return -256;
        }
        // dispatch_thread renews the heartbeat after each receive, even an empty one, so an old
        // value means that nobody is reading the channel and no answer could be routed. Setting
        // the signal value makes other clients stop at their next try.
        int64_t age = NowSeconds() - __atomic_load_n(&dispatch.heartbeat, __ATOMIC_ACQUIRE);
        if (age >= tzkci_periods.service_dead_s) {
            if (Debug(TZKCI_DEBUG_ERRORS))
                xprintf(2, "*** Service appears dead, have not heard from him in a while (%d seconds)\n", int(age));
            shm->signal_value = 0xFF;
            send_client_to_self(255);
            break;
        }
        // Held for the send alone, not for the wait, so transactions in other slots can send while
        // this one sleeps.
        if (semaphore_down_timeout(dispatch.sem_channel, tzkci_periods.channel_wait_ms) != 0) {
            Error("*** Send cannot be done, no channel available\n");
            break;
        }
        // Each try starts as unanswered, so that a try without answer after
        // a busy one counts as a time-out, not as busy again.
        Store(slot.error, noAnswer);
        int status = Send(seq);
        semaphore_up(dispatch.sem_channel);
        // Only a client reopens its channel here; the server's handle is also in use by
        // dispatch_thread.
        if (!process.is_server && (status == tzkci_status_disconnected || status == tzkci_status_bad_connection)) {
            Error("*** Send Failed b/c of channel problems, retrying\n");
            ReopenClientChannel();
        }
        Count(&shm->the_stats.packets_sent);
        if (status != 0)
            break;
        int waited;
        if (ms == waitForever) {
            if (Debug(TZKCI_DEBUG_SEMAPHORES))
                xprintf(2, "down in seqNum %d indefinitely\n", seq);
            waited = semaphore_down(slot.sem);
        } else {
            int wait = random_time(ms);
            if (Debug(TZKCI_DEBUG_SEMAPHORES))
                xprintf(2, "down_timeout in seqNum %d for ms %d\n", seq, wait);
            waited = semaphore_down_timeout(slot.sem, wait);
        }
        // A positive result is a plain time-out and goes on to the check of slot.error, so an
        // answer stored just as the wait ran out still counts. A negative one, or a stop request,
        // ends the transaction.
        if (waited != 0 && (waited < 0 || testcancel_thread() || !shm)) {
            Error("Semaphore sem interrupted in transaction_helper\n");
            break;
        }
        int32_t error = Load(slot.error);
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "Unblocked with error=%d, response.length=%d, status = %d\n", error, Load(slot.response.length),
                    Load(slot.status));
        // Unanswered tries end differently depending on the status. A direct request that never
        // got an answer keeps status 1 and gives -0x200; one whose earlier answer was busy has
        // status 0 already and gives -0x100.
        if (error == noAnswer) {
            if (Debug(TZKCI_DEBUG_DISPATCH))
                xprintf(2, "*** IPMB Transaction in seqNum %d timed out\n", seq);
            ++tries;
            continue;
        }
        // The same request goes out again without a wait and without using up a try. Once the
        // allowance is spent, a direct request has status 0 and leaves the loop below with -0xC4.
        if (error == completionBusy) {
            if (Debug(TZKCI_DEBUG_DISPATCH))
                xprintf(2, "*** IPMB Transaction in seqNum %d was told to back off\n", seq);
            if (backOffs > 0) {
                --backOffs;
                continue;
            }
            Error("***YKO exceeded the number of alloted back offs, is it stuck ?\n");
        }
        // Status 0 means that nothing more is awaited, even if the completion code is an error. A
        // bridged request that was acknowledged but not answered arrives here after its wait with
        // error 0 and status 2, and that costs a try.
        if (Load(slot.status) == 0)
            break;
        ++tries;
    }
    int32_t error = Load(slot.error);
    int32_t status = Load(slot.status);
    int result;
    // The handler runs on success only and before the slot is freed, because it reads the slot's
    // own buffer. The length comes from shared memory, so it is held to 0..IPMB_MAX_LENGTH first.
    if (error == 0 && status == 0) {
        if (handler) {
            int length = Load(slot.response.length);
            handler(length < 0 ? 0 : length > IPMB_MAX_LENGTH ? IPMB_MAX_LENGTH : length, slot.response.buffer);
        }
        result = 0;
    } else if (status != 0) {
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "**No data received in seqNum %d\n", seq);
        result = -TZKCI_ERR_NODATA;
    } else {
        result = -error;
    }
    if (handler)
        mk_ipmb_buffers_unused(seq);
    return result;
}

// Stops the helper threads this process started. Each handle is taken out of the table under the
// mutex and killed outside it, so no other caller can kill or join it as well. A killed helper
// cannot free its slot, so with ownedOnly the slots carrying this service's pid, positive or
// negative, are released here.
void kill_slot_threads(bool ownedOnly) {
    Process& process = TheProcess();
    for (int seq = 0; seq < IPMB_SLOTS; ++seq) {
        thread_handle thread;
        {
            std::lock_guard<std::mutex> lock(process.slot_threads_mutex);
            thread = process.slot_threads[seq];
            process.slot_threads[seq] = nullptr;
        }
        if (!thread)
            continue;
        kill_thread(&thread);
        if (shm && ownedOnly) {
            int32_t owner = Load(Slot(seq).pid);
            if (owner == get_service_pid() || owner == -get_service_pid())
                Store(Slot(seq).pid, 0);
        }
    }
}

// The single reader of the server's channel. It finds the slot from the sequence number in each
// message, stores the answer there and wakes either the slot's waiter or the Get Message loop. It
// ends on a stop request, on lost shared memory or on a channel error.
void* dispatch_thread(void* argument) {
    auto* dispatch = static_cast<dispatch_thread_data*>(argument);
    Process& process = TheProcess();
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "dispatch thread pid = %d\n", getpid());
    uint8_t packet[IPMB_MAX_LENGTH];
    while (shm && !testcancel_thread()) {
        int status = 0;
        // The bounded wait lets the loop notice a stop request and renew the heartbeat on a quiet
        // channel. It has to stay below service_dead_s, or an idle service would be taken for a
        // dead one.
        int timeout = tzkci_periods.receive_wait_ms;
        int length = TzkCiRecvRel(process.the_handle, packet, sizeof packet, &status, &timeout);
        if (!shm)
            break;
        __atomic_store_n(&dispatch->heartbeat, NowSeconds(), __ATOMIC_RELEASE);
        if (status == tzkci_status_no_data)
            continue;
        if (status != 0) {
            if (Debug(TZKCI_DEBUG_DISPATCH))
                xprintf(2, "dispatch thread pid = %d exits...\n", getpid());
            break;
        }
        Count(&shm->the_stats.packets_received);
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "Received response.length = %d\n", length);
        if (length < headerSize) {
            Error("**Data returned is too short for any transaction\n");
            continue;
        }
        // A bare header carries no answer; it only wakes the Get Message loop to look into the
        // controller's queue.
        if (length == headerSize) {
            Trace("**Unsolicited received!\n");
            Count(&shm->the_stats.packets_unsolicited);
            semaphore_up(dispatch->sem_secondary);
            continue;
        }
        if (length <= headerSize + 5) {
            Error("**Data returned is too short for regular transaction\n");
            continue;
        }
        const uint8_t* message = packet + headerSize;
        // The sequence number sits above the two LUN bits: 0x14 gives slot 5.
        int seq = message[4] >> 2;
        ipmb_thread_data& slot = dispatch->thread_data[seq];
        // The slot was freed before its answer came, for instance after a time-out.
        if (Load(slot.pid) == 0) {
            if (Debug(TZKCI_DEBUG_DISPATCH))
                xprintf(2, "**Discard packet with seq = %d\n", seq);
            Count(&shm->the_stats.packets_discarded);
            continue;
        }
        // The header's length field counts the header too. The smaller of the declared and the
        // received size is copied: a field of 16 in a 20-byte packet gives min(8, 12) = 8 bytes.
        int declared = (packet[0] | packet[1] << 8) - headerSize;
        int copied = declared < 0 ? 0 : declared > length - headerSize ? length - headerSize : declared;
        memcpy(slot.response.buffer, message, size_t(copied));
        Store(slot.response.length, copied);
        uint8_t completion = message[6];
        Store(slot.error, completion);
        // Bit 1 stands for the controller's direct answer, so a direct request goes from 1 to 0
        // and a bridged one from 3 to 2. Data, error and status are all stored before the
        // semaphore goes up, because the waiter reads them as soon as it wakes.
        atomic_nand(dispatch->sem_status, &slot.status, 1);
        if (Debug(TZKCI_DEBUG_DISPATCH))
            xprintf(2, "*** seqNum %d, length=%d, error=%d, status = %d\n", seq, copied, completion, Load(slot.status));
        if (seq == 0) {
            Trace("*** Receiving GET_MESSAGE Response\n");
            // Counted before the waiter wakes: whoever it answers sees the
            // counters that include its own packet.
            Count(&shm->the_stats.packets_getmessage);
            if (completion == completionNoData)
                Count(&shm->the_stats.packets_getmessage_nodata);
            if (completion == completionBusy)
                Count(&shm->the_stats.packets_getmessage_backoff);
            semaphore_up(slot.sem);
        } else if (!(Load(slot.status) & 2)) {
            Trace("*** Receiving Brosk Response\n");
            Count(&shm->the_stats.packets_broskanswer);
            if (completion == completionBusy)
                Count(&shm->the_stats.packets_broskanswer_backoff);
            semaphore_up(slot.sem);
        } else if (message[3] != 0 && message[3] != __atomic_load_n(&shm->fromSa, __ATOMIC_ACQUIRE)) {
            Trace("*** Receiving Remote Response\n");
            atomic_nand(dispatch->sem_status, &slot.status, 1);
            semaphore_up(slot.sem);
        } else {
            Trace("*** Receiving Brosk ACK to Remote Request\n");
            Trace("**Draining Brosk MSG queue (preventative measure)!\n");
            Count(&shm->the_stats.packets_broskack);
            if (completion == completionBusy)
                Count(&shm->the_stats.packets_broskack_backoff);
            // The acknowledgement is not the answer, which has to be fetched from the controller's
            // queue, so the Get Message loop is woken and the slot's waiter sleeps on. A busy
            // acknowledgement wakes the waiter too, so that it sends the request again.
            semaphore_up(dispatch->sem_secondary);
            if (completion == completionBusy)
                semaphore_up(slot.sem);
        }
    }
    return nullptr;
}

// Sleeps until dispatch_thread signals that something may be queued, then sends Get Message until
// the queue is empty. It needs dispatch_thread running, since its own answers arrive through slot
// 0.
void* secondary_dispatch_thread(void* argument) {
    auto* dispatch = static_cast<dispatch_thread_data*>(argument);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "secondary dispatch thread pid = %d\n", getpid());
    ipmb_thread_data& own = dispatch->thread_data[0];
    // A positive pid keeps mk_ipmb_buffers from handing out slot 0 and keeps dispatch_thread from
    // discarding its answers.
    Store(own.pid, getpid());
    own.ms = tzkci_periods.get_message_wait_ms;
    own.retry = 1;
    Store(own.on_response, 0);
    // Built once; each round sends the same packet again.
    mk_ipmb_request(&own.request, 0, 0, netFnApp, 0, cmdGetMessage, nullptr, 0);
    for (;;) {
        if (semaphore_down(dispatch->sem_secondary) < 0) {
            if (!testcancel_thread())
                Error("Semaphore sem_secondary was interrupted in secondary_dispatch_loop\n");
            return nullptr;
        }
        // One wake-up may drain several messages. A surplus wake-up costs just one Get Message
        // that finds no data.
        while (!testcancel_thread() && shm) {
            atomic_nand(dispatch->sem_status, &own.status, 1);
            Trace("*** Sending GET_MESSAGE\n");
            int result = ipmb_transaction_helper(0);
            // The stored code is looked at before the result, because the helper returns no data
            // as a negative value as well (-0x80), and that is the normal end of a drain.
            int32_t completion = Load(own.error);
            if (completion == completionNoData) {
                Trace("*** No data received from GET_MESSAGE, finished\n");
                break;
            }
            // By now the helper has already resent after busy answers itself; the loop goes back
            // to sleep until the next signal.
            if (completion == completionBusy) {
                Trace("*** Back off received form GET_MESSAGE, finished\n");
                break;
            }
            if (result < 0) {
                Trace("*** No reply from GET_MESSAGE, finished\n");
                break;
            }
            int length = Load(own.response.length);
            if (length <= 12) {
                Trace("*** Message to short from GET_MESSAGE, retrying...\n");
                continue;
            }
            // The queued message starts where the data of an ipmb_resp start, after its 7 leading
            // bytes.
            const uint8_t* forwarded = own.response.buffer + 7;
            int forwardedLength = length - 7;
            // An odd network function marks a response: 0x1C gives 7, an answer to a bridged
            // request, while 0x10 gives 4, a request from the other side, handled as an alert.
            if ((forwarded[1] >> 2) & 1) {
                Trace("secondary transaction processing....\n");
                int seq = forwarded[4] >> 2;
                ipmb_thread_data& slot = dispatch->thread_data[seq];
                // Slot 0 belongs to this loop and a free slot has no waiter. The message is
                // dropped and the next one fetched.
                if (seq == 0 || Load(slot.pid) == 0) {
                    if (Debug(TZKCI_DEBUG_DISPATCH))
                        xprintf(2, "*** Discard secondary dispatch on seqNum = %d, retrying\n", seq);
                    continue;
                }
                memcpy(slot.response.buffer, forwarded, size_t(forwardedLength));
                Store(slot.response.length, forwardedLength);
                Store(slot.error, forwarded[6]);
                // Clears the bit of the forwarded answer. After the acknowledgement has taken 3 to
                // 2, this reaches 0 and the waiter's transaction is complete.
                atomic_nand(dispatch->sem_status, &slot.status, 2);
                semaphore_up(slot.sem);
                if (Debug(TZKCI_DEBUG_DISPATCH))
                    xprintf(2, "*** Secondary dispatch on seqNum %d\n", seq);
            } else {
                Trace("secondary alert processing....\n");
                Trace("*** Alert received!, retrying...\n");
                // The handler gets a local copy of the whole answer, leading bytes included, so
                // later writes to slot 0 cannot change it.
                uint8_t alert[IPMB_MAX_LENGTH];
                memcpy(alert, own.response.buffer, size_t(length));
                master_alert_handler_server(length, alert);
            }
        }
        if (testcancel_thread() || !shm)
            return nullptr;
    }
}

}  // namespace tzkcidisp

using namespace tzkcidisp;

// Spreads the waits so that transactions that started together do not resend together: 1000 gives
// 500 to 1499. Zero or less gives 0.
int random_time(int ms) {
    if (ms <= 0)
        return 0;
    long long wait = rand() % ms + ms / 2;
    int result = wait > 0x7FFFFFFE ? 0x7FFFFFFE : int(wait);
    if (Debug(TZKCI_DEBUG_DISPATCH))
        xprintf(2, "random_time(%d) = %d\n", ms, result);
    return result;
}

// Claims a free slot and returns its number, which is also the sequence number the request must
// carry for the answer to find its way back. The caller owns the slot until it is freed. Either
// pointer may be null.
int mk_ipmb_buffers(ipmb_buffer** request, ipmb_buffer** response) {
    if (!shm)
        return -TZKCI_ERR_SEMAPHORE;
    dispatch_thread_data& dispatch = shm->the_dispatch;
    if (semaphore_down(dispatch.sem_lock) < 0) {
        if (Debug(TZKCI_DEBUG_ERRORS))
            xprintf(2, "Semaphore sem_lock interrupted in mk_ipmb_buffers\n");
        return -TZKCI_ERR_SEMAPHORE;
    }
    int found = -1;
    // The slots after the last claimed one in turn; that one itself last.
    for (int step = 1; step <= IPMB_SLOTS && found < 0; ++step) {
        int seq = (dispatch.start + step) % IPMB_SLOTS;
        ipmb_thread_data& slot = dispatch.thread_data[seq];
        // Zero and negative pids both count as free.
        if (Load(slot.pid) >= 1)
            continue;
        Store(slot.request.length, 0);
        Store(slot.response.length, 0);
        Store(slot.status, 0);
        Store(slot.error, 0);
        Store(slot.on_response, 0);
        // Stored after the fields are reset, so the slot does not look claimed while it still
        // holds the previous transaction's state.
        Store(slot.pid, get_service_pid());
        // Drops wake-ups left by late answers; one left over would end the new owner's first wait
        // early and waste a try.
        semaphore_set(slot.sem, 0);
        // The next search starts behind this slot, so its number is reused as late as possible and
        // a late answer is more likely to find it free and be discarded.
        dispatch.start = seq;
        found = seq;
    }
    semaphore_up(dispatch.sem_lock);
    if (found < 0)
        return -TZKCI_ERR_NO_SEQUENCE;
    if (request)
        *request = &dispatch.thread_data[found].request;
    if (response)
        *response = &dispatch.thread_data[found].response;
    return found;
}

int mk_ipmb_buffers_unused_ex(ipmb_thread_data* slot) {
    if (!shm || !slot)
        return -TZKCI_ERR_SEMAPHORE;
    if (semaphore_down(shm->the_dispatch.sem_lock) < 0) {
        if (Debug(TZKCI_DEBUG_ERRORS))
            xprintf(2, "Semaphore sem_lock interrupted in mk_ipmb_unused_ex\n");
        return -TZKCI_ERR_SEMAPHORE;
    }
    Store(slot->on_response, 0);
    Store(slot->pid, 0);
    semaphore_up(shm->the_dispatch.sem_lock);
    return 0;
}

int mk_ipmb_buffers_unused(int seq) {
    if (!ValidSeq(seq))
        return -TZKCI_ERR_SEMAPHORE;
    return mk_ipmb_buffers_unused_ex(&Slot(seq));
}

// Blocks until the transaction ends. The slot stays claimed so that the caller can read the
// response, and the caller must free it afterwards, also after an error.
int ipmb_transaction(int seq, int status, int ms, int retry) {
    if (!ValidSeq(seq))
        return -TZKCI_ERR_NO_SEQUENCE;
    ipmb_thread_data& slot = Slot(seq);
    Store(slot.status, status);
    slot.ms = ms;
    slot.retry = retry;
    Store(slot.on_response, 0);
    return ipmb_transaction_helper(seq);
}

// Hands the slot over to a helper thread, which frees it whatever the outcome, so the caller must
// not use or free it after this call. The handler runs on that thread and only on success; a
// failed transaction is not reported to it.
int ipmb_transaction_async(int seq, int status, int ms, int retry, ipmb_response_handler on_response) {
    if (!ValidSeq(seq))
        return -TZKCI_ERR_NO_SEQUENCE;
    Process& process = TheProcess();
    ipmb_thread_data& slot = Slot(seq);
    Store(slot.status, status);
    slot.ms = ms;
    slot.retry = retry;
    std::lock_guard<std::mutex> lock(process.slot_threads_mutex);
    // The slot's previous thread has freed it, so it has ended or is ending.
    if (process.slot_threads[seq])
        join_thread(&process.slot_threads[seq]);
    // Handler and flag are set before the thread exists, because it reads both as soon as it
    // starts.
    process.slot_handlers[seq] = on_response;
    Store(slot.on_response, on_response ? 1 : 0);
    int result = create_thread(&process.slot_threads[seq], TransactionThread,
                               reinterpret_cast<void*>(static_cast<intptr_t>(seq)));
    // No thread will run to free the slot, so it is released here.
    if (result != 0) {
        Store(slot.on_response, 0);
        mk_ipmb_buffers_unused(seq);
    }
    return result;
}
