// The channel-interface driver and its support layer, as the IPMB objects
// call them: the channel to the management processor (TzkCi*), the shared
// record in System V shared memory with its semaphore set, process-local
// semaphores, threads, guarded counters, the allocator and string map over
// the record's arena, the pid and signal helpers and formatted output.
//
// No driver exists on this platform: the channel goes over a Unix-domain
// socket to the simulated management processor of TzkSim.h, which the
// creating process starts. Results are 0 for success unless said otherwise.
#pragma once

#include "platform/tzkci/TzkCiRecord.h"

#include <stdint.h>

#define TZKCI_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

// ---- Driver -------------------------------------------------------------

// Channel status codes.
enum {
    tzkci_status_ok = 0,
    tzkci_status_bad_connection = 4,
    tzkci_status_no_data = 21,
    tzkci_status_disconnected = 38,
};

typedef struct tzkci_channel* tzkci_handle;

TZKCI_API int TzkCiInitialize(int argument);
// The creator's channel: starts the simulated management processor and
// fills the 128-byte key by which other processes open the channel.
TZKCI_API int TzkCiCreateRel(char* key, tzkci_handle* handle, int recvEntries, int recvSize, int sendEntries,
                             int sendSize, int reserved1, int reserved2);
TZKCI_API int TzkCiOpenRel(const char* key, tzkci_handle* handle);
// Queues one packet of at most 64 bytes; *status 0, 4 or 38.
TZKCI_API int TzkCiSendRel(tzkci_handle handle, const void* packet, int length, int* status, int reserved);
// Waits up to *timeout ms for one packet; returns its length (0 with
// *status 21 when nothing came, 38 when the channel is gone). Only the
// creator's channel receives.
TZKCI_API int TzkCiRecvRel(tzkci_handle handle, void* buffer, int size, int* status, int* timeout);
TZKCI_API int TzkCiCloseRel(tzkci_handle handle);

// ---- Shared record ------------------------------------------------------

// The process's view of the shared record (null while detached).
TZKCI_API extern struct shared_memory* shm;

// 1: create the record (server), 0: attach to it (client). The record's IPC
// key comes from the state directory. Created 0600 and exclusively; a client
// attaches only to a record its own user created. 0 or -1.
TZKCI_API int setup_shared_memory(int server);
TZKCI_API int destroy_shared_memory(void);

// ---- Global semaphores (indices in one System V set) --------------------
TZKCI_API int setup_semaphores_server(int count, int* semid);
TZKCI_API int setup_semaphores_client(int count, int* semid);
TZKCI_API int destroy_semaphores_server(void);
TZKCI_API int destroy_semaphores_client(void);
// Takes the next semaphore of the set, count 0; -1 when the set is used up.
TZKCI_API int init_semaphore(int* sem);
TZKCI_API int semaphore_up(int sem);
// Negative when interrupted (the set removed, the calling thread cancelled).
TZKCI_API int semaphore_down(int sem);
// Non-zero when not obtained within ms (or interrupted).
TZKCI_API int semaphore_down_timeout(int sem, int ms);
TZKCI_API int semaphore_set(int sem, int value);
TZKCI_API int semaphore_value(int sem);

// ---- Process-local semaphores -------------------------------------------
typedef struct tzkci_local_sem* local_semaphore;
TZKCI_API int local_init_semaphore(local_semaphore* sem, int initial);
TZKCI_API int local_destroy_semaphore(local_semaphore* sem);
TZKCI_API int local_semaphore_down(local_semaphore sem);  // negative on failure
TZKCI_API int local_semaphore_up(local_semaphore sem);

// ---- Threads ------------------------------------------------------------
// Cancellation is cooperative: kill_thread asks the thread to end and waits
// for it. The thread sees the request in every wait of this layer (which then
// fails) and at testcancel_thread; it never ends holding a semaphore, since
// it leaves through its own code.
typedef struct tzkci_thread* thread_handle;
typedef void* (*thread_function)(void*);
TZKCI_API int create_thread(thread_handle* handle, thread_function function, void* argument);
// Asks the thread to end, waits for it and frees the handle (*handle null).
// Called by the thread on itself it only marks the request.
TZKCI_API int kill_thread(thread_handle* handle);
// Waits for a thread that ends by itself and frees the handle.
TZKCI_API int join_thread(thread_handle* handle);
TZKCI_API void exit_thread(void);
// Non-zero when the calling thread has been asked to end.
TZKCI_API int testcancel_thread(void);
// Sleeps ms, cut short (non-zero) when the calling thread is asked to end.
TZKCI_API int sleep_thread(int ms);

// ---- Guarded counters -----------------------------------------------------
TZKCI_API int atomic_increment(int sem, uint32_t* counter);
TZKCI_API int atomic_nand(int sem, int32_t* word, int32_t mask);  // clears the bits of mask
TZKCI_API int atomic_or(int sem, int32_t* word, int32_t mask);

// ---- Allocator and string map over the arena ------------------------------
// Returns the bytes the pools use, or -1 when they do not fit the arena.
TZKCI_API int shmem_allocator_ctor(struct shmem_allocator* allocator, int lock, const int* sizes, const int* counts,
                                   uint8_t* arena, int arena_size);
TZKCI_API void* shmem_alloc(struct shmem_allocator* allocator, int size);
TZKCI_API void shmem_free(struct shmem_allocator* allocator, void* block);
// References valid in every process: offsets from base (0 for none).
TZKCI_API uint32_t _shared_ptr_ex(const void* pointer, const void* base);
TZKCI_API void* _real_ptr_ex(uint32_t reference, const void* base);

TZKCI_API int str2void_ctor(struct str2void* map, struct shmem_allocator* allocator, int buckets, int lock);
// Stores a copy of the item (its size from its descriptor); 1 when memory
// runs out, -1 for a bad item or key.
TZKCI_API int str2void_set(struct str2void* map, const char* key, const void* item);
// Copies the stored item into out; 2 when absent.
TZKCI_API int str2void_find(struct str2void* map, const char* key, void* out);
TZKCI_API int str2void_remove(struct str2void* map, const char* key);

// ---- Process and service helpers ------------------------------------------
TZKCI_API int configure_behavior(void);
TZKCI_API int get_service_pid(void);
TZKCI_API int get_main_pid(void);
// Tells the own service that its server is dead (value 255).
TZKCI_API int send_client_to_self(int value);
// Tells a client process to stop (value 255): only a process registered in
// the shared record, alive, of the same user and running this program.
TZKCI_API int send_server_to_client(int pid, int value);
TZKCI_API int zero_stats(void);

// ---- SRAM -----------------------------------------------------------------
TZKCI_API int read_sram_data(int n, const uint16_t* address, int index, int reserved, int length, uint8_t* buffer);
TZKCI_API int write_sram_data(int n, const uint16_t* address, int index, int reserved, int length,
                              const uint8_t* buffer);

// ---- Output ---------------------------------------------------------------
// printf-style; stream 1 standard output, 2 standard error.
TZKCI_API int xprintf(int stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
