// The heap's settings for the whole process, made at its start.
#include "ui/vek/private/sentrid/cli/HeapSettings.h"

#include <malloc.h>

void BoundHeapArenas() {
    // By default every thread that allocates while the others hold their
    // arenas gets one of its own, up to eight for each processor. The server
    // runs a thread per connection: a burst of clients leaves dozens of
    // arenas behind, and the idle heap trim gives back the free memory
    // inside each arena but never the free space at the end of one that is
    // not the first. A few arenas, shared by the threads, keep the memory
    // the process holds after a burst near what it uses; the per-thread
    // caches keep small allocations off the arenas' locks.
    mallopt(M_ARENA_MAX, HeapArenasMost);
}
