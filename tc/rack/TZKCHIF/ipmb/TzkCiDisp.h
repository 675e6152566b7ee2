// The IPMB dispatcher: one server process owns the channel to the management
// processor, the receiving threads and the shared record; client processes
// attach to both. Each request holds one of 64 sequence slots of the shared
// record, so the receiving threads hand every answer to the slot that waits
// for it, whatever process sent it. Alerts reach handlers in every attached
// process; a watchdog reopens a channel whose receiving thread went quiet.
#pragma once

#include "tc/rack/TZKCHIF/ipmb/TzkCiIpmb.h"

#ifdef __cplusplus
extern "C" {
#endif

// An answer of an asynchronous transaction, or an alert: (length, bytes).
// An alert handler returning non-zero consumes the alert.
typedef int (*ipmb_response_handler)(int length, const uint8_t* bytes);
typedef int (*ipmb_alert_handler)(int length, const uint8_t* bytes);

// The periods the dispatcher works with; tests shorten them.
typedef struct tzkci_dispatch_periods {
    int receive_wait_ms;        // a receiving thread's wait for a packet (10000)
    int service_dead_s;         // heartbeat age at which a client gives the service up (80)
    int watchdog_period_ms;     // the watchdog's look (30000)
    int watchdog_threshold_s;   // heartbeat age it acts on (20)
    int reopen_pause_ms;        // between closing and reopening a channel (10000)
    int alert_wait_ms;          // a client's acknowledgement of an alert (200)
    int channel_wait_ms;        // taking the channel to send or open (5000)
    int channel_close_wait_ms;  // taking the channel to close it (10000)
    int get_message_wait_ms;    // one Get Message (10000)
    int clients_grace_ms;       // after telling the clients to stop (1000)
    int clients_poll_ms;        // between looks at the client count (50)
    int clients_polls;          // how many looks (100)
} tzkci_dispatch_periods;

TZKCI_API extern tzkci_dispatch_periods tzkci_periods;
// The values above.
TZKCI_API void tzkci_default_periods(tzkci_dispatch_periods* periods);

// Slots and transactions.
TZKCI_API int mk_ipmb_buffers(ipmb_buffer** request, ipmb_buffer** response);
TZKCI_API int mk_ipmb_buffers_unused(int seq);
TZKCI_API int mk_ipmb_buffers_unused_ex(ipmb_thread_data* slot);
TZKCI_API int ipmb_transaction(int seq, int status, int ms, int retry);
TZKCI_API int ipmb_transaction_async(int seq, int status, int ms, int retry, ipmb_response_handler on_response);
// A wait between half and one and a half times ms (0 for an ms below 1).
TZKCI_API int random_time(int ms);

// Start and stop of the server and of a client.
TZKCI_API int start_dispatch_server_helper(void);
TZKCI_API int stop_dispatch_server_helper(void);
TZKCI_API int start_dispatch_client_helper(void);
TZKCI_API int stop_dispatch_client_helper(void);

// Alerts.
TZKCI_API void* setup_alert_handler(ipmb_alert_handler function);
TZKCI_API int remove_alert_handler(void* handle);
TZKCI_API int master_alert_handler_server(int length, const uint8_t* bytes);

#ifdef __cplusplus
}
#endif
