// The allocator of seven block pools over the shared record's arena and the
// string map that keeps copies of data items in it. Everything stored in the
// arena refers to other parts by offsets from the allocator, since each
// process maps the record at its own address.
#include "platform/tzkci/tzkci.h"

#include <string.h>

namespace {

// The item's size sits in its descriptor: type, size, access.
const int descriptorSize = 12;

// Both references count from the allocator, not from the map. Entries come from the same pools as
// the item copies, so setting a new key takes two blocks, and one pool must have blocks of at
// least 28 bytes (4 + 20 + 4) for the entry.
struct map_entry {
    uint32_t next;
    char key[TZKCI_MAP_KEY_SIZE];
    uint32_t item;
};

// Holds one semaphore for a scope. The wait can fail, for instance when the thread is asked to
// end, so the caller has to test Held() before touching the guarded data; the destructor raises
// the semaphore just when the down succeeded.
class Lock {
public:
    explicit Lock(int sem) : sem(sem), held(semaphore_down(sem) >= 0) {}
    ~Lock() {
        if (held)
            semaphore_up(sem);
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    bool Held() const { return held; }

private:
    int sem;
    bool held;
};

// Finds the pool by address range and accepts a block's first byte alone. With 32-byte blocks,
// start + 64 matches and start + 40 gives null. Pools without blocks have data 0 and are passed
// over.
shmem_pool* PoolOf(shmem_allocator* allocator, const void* block) {
    const auto* address = static_cast<const uint8_t*>(block);
    for (shmem_pool& pool : allocator->pools) {
        if (!pool.data)
            continue;
        const auto* start = static_cast<const uint8_t*>(_real_ptr_ex(pool.data, allocator));
        const uint8_t* end = start + size_t(pool.block_size) * size_t(pool.block_count);
        if (address >= start && address < end && (address - start) % pool.block_size == 0)
            return &pool;
    }
    return nullptr;
}

// The caller holds allocator->lock. The first pool in array order with large enough blocks and a
// free one wins, so a full pool spills into a later one: with sizes 32 and 64, a request for 20
// gets a 64-byte block once the 32s are gone.
void* AllocateLocked(shmem_allocator* allocator, int size) {
    for (shmem_pool& pool : allocator->pools) {
        if (pool.block_size < size || !pool.free_list)
            continue;
        void* block = _real_ptr_ex(pool.free_list, allocator);
        uint32_t next;
        // A free block keeps the offset of the next free one in its first four bytes, so that has
        // to be read before the block is cleared.
        memcpy(&next, block, sizeof next);
        pool.free_list = next;
        memset(block, 0, size_t(pool.block_size));
        return block;
    }
    return nullptr;
}

// Pushes the block onto the front of its pool's list, overwriting its first four bytes. An address
// that is not the start of a block is ignored. The caller holds allocator->lock and passes a block
// that is in use, since the list is not searched for it.
void FreeLocked(shmem_allocator* allocator, void* block) {
    shmem_pool* pool = PoolOf(allocator, block);
    if (!pool)
        return;
    memcpy(block, &pool->free_list, sizeof pool->free_list);
    pool->free_list = _shared_ptr_ex(block, allocator);
}

// This one offset counts from the map itself; those in the buckets and entries count from the
// allocator.
shmem_allocator* AllocatorOf(str2void* map) { return static_cast<shmem_allocator*>(_real_ptr_ex(map->allocator, map)); }

// The same key gives the same bucket in each process, and the unsigned cast keeps bytes above 127
// independent of the sign of char. For "a" with 51 buckets: 5381 * 33 + 97 = 177670, and 177670 %
// 51 = 37.
unsigned Bucket(const str2void* map, const char* key) {
    uint32_t hash = 5381;
    for (const char* c = key; *c; ++c)
        hash = hash * 33 + static_cast<unsigned char>(*c);
    return hash % static_cast<unsigned>(map->buckets);
}

// A key has 1 to 19 characters, which leaves room for the terminator in map_entry::key; strnlen
// stops reading at 20.
bool KeyUsable(const char* key) { return key && *key && strnlen(key, TZKCI_MAP_KEY_SIZE) < TZKCI_MAP_KEY_SIZE; }

int32_t ItemSize(const void* item) {
    int32_t size;
    memcpy(&size, static_cast<const uint8_t*>(item) + 4, sizeof size);
    return size;
}

// The entry of key and the reference that points at it.
map_entry* Find(str2void* map, shmem_allocator* allocator, const char* key, uint32_t** link) {
    // Walks the references rather than the entries, so a caller can unlink the first entry of a
    // bucket and a later one in the same way.
    uint32_t* at = &map->bucket[Bucket(map, key)];
    while (*at) {
        auto* entry = static_cast<map_entry*>(_real_ptr_ex(*at, allocator));
        if (strncmp(entry->key, key, TZKCI_MAP_KEY_SIZE) == 0) {
            if (link)
                *link = at;
            return entry;
        }
        at = &entry->next;
    }
    return nullptr;
}

}  // namespace

// Offset 0 means null, so the base itself cannot be referred to. The pointer must lie above the
// base, as the offset is unsigned.
uint32_t _shared_ptr_ex(const void* pointer, const void* base) {
    if (!pointer)
        return 0;
    return static_cast<uint32_t>(static_cast<const uint8_t*>(pointer) - static_cast<const uint8_t*>(base));
}

void* _real_ptr_ex(uint32_t reference, const void* base) {
    if (!reference)
        return nullptr;
    return const_cast<uint8_t*>(static_cast<const uint8_t*>(base) + reference);
}

// Returns the bytes of the arena in use, or -1. Sizes, counts and their sum are checked before the
// allocator is written to, so a refused call leaves it as it was. A block needs at least four
// bytes for its free-list link. No lock is taken: this has to finish before others use the
// allocator.
int shmem_allocator_ctor(shmem_allocator* allocator, int lock, const int* sizes, const int* counts, uint8_t* arena,
                         int arena_size) {
    if (!allocator || !sizes || !counts || !arena || arena_size <= 0 ||
        arena < reinterpret_cast<uint8_t*>(allocator + 1))
        return -1;
    long used = 0;
    for (int i = 0; i < TZKCI_POOLS; ++i) {
        if (sizes[i] < int(sizeof(uint32_t)) || counts[i] < 0)
            return -1;
        used += long(sizes[i]) * counts[i];
    }
    if (used > arena_size)
        return -1;
    allocator->lock = lock;
    uint8_t* next = arena;
    for (int i = 0; i < TZKCI_POOLS; ++i) {
        shmem_pool& pool = allocator->pools[i];
        pool.block_size = sizes[i];
        pool.block_count = counts[i];
        pool.data = counts[i] ? _shared_ptr_ex(next, allocator) : 0;
        pool.free_list = 0;
        // Chain the blocks from the last down, so the first is handed out first.
        for (int block = counts[i] - 1; block >= 0; --block) {
            uint8_t* address = next + size_t(block) * size_t(sizes[i]);
            // With three blocks, block 2 stores 0 as the end of the list, block 1 the offset of
            // block 2, block 0 that of block 1, and free_list ends up at block 0.
            memcpy(address, &pool.free_list, sizeof pool.free_list);
            pool.free_list = _shared_ptr_ex(address, allocator);
        }
        next += size_t(sizes[i]) * size_t(counts[i]);
    }
    return static_cast<int>(used);
}

// Null means a bad size, no free block that is large enough, or a wait for the lock that failed.
void* shmem_alloc(shmem_allocator* allocator, int size) {
    if (!allocator || size <= 0)
        return nullptr;
    Lock lock(allocator->lock);
    return lock.Held() ? AllocateLocked(allocator, size) : nullptr;
}

void shmem_free(shmem_allocator* allocator, void* block) {
    if (!allocator || !block)
        return;
    Lock lock(allocator->lock);
    if (lock.Held())
        FreeLocked(allocator, block);
}

int str2void_ctor(str2void* map, shmem_allocator* allocator, int buckets, int lock) {
    if (!map || !allocator || buckets <= 0 || buckets > TZKCI_MAP_BUCKETS)
        return -1;
    map->lock = lock;
    map->buckets = buckets;
    // Map and allocator must lie in the same mapping, so that their distance is the same in each
    // process.
    map->allocator = _shared_ptr_ex(allocator, map);
    memset(map->bucket, 0, sizeof map->bucket);
    return 0;
}

// Returns 0 when stored, 1 when the pools have no room and -1 for bad arguments or a failed lock.
// The item's own descriptor says how many bytes are copied.
int str2void_set(str2void* map, const char* key, const void* item) {
    if (!map || !KeyUsable(key) || !item)
        return -1;
    int32_t size = ItemSize(item);
    if (size < descriptorSize)
        return -1;
    shmem_allocator* allocator = AllocatorOf(map);
    Lock lock(map->lock);
    if (!lock.Held())
        return -1;
    // The map's lock comes first and the allocator's second, here and in str2void_remove; taking
    // them in opposite orders could deadlock.
    Lock poolLock(allocator->lock);
    if (!poolLock.Held())
        return -1;
    // The new copy is made before the old one is given up, so a lack of room leaves the stored
    // item untouched. Replacing an item thus needs one spare block for a moment.
    void* copy = AllocateLocked(allocator, size);
    if (!copy)
        return 1;
    memcpy(copy, item, size_t(size));
    map_entry* entry = Find(map, allocator, key, nullptr);
    if (entry) {
        FreeLocked(allocator, _real_ptr_ex(entry->item, allocator));
    } else {
        entry = static_cast<map_entry*>(AllocateLocked(allocator, sizeof(map_entry)));
        if (!entry) {
            FreeLocked(allocator, copy);
            return 1;
        }
        strncpy(entry->key, key, TZKCI_MAP_KEY_SIZE - 1);
        uint32_t& head = map->bucket[Bucket(map, key)];
        entry->next = head;
        head = _shared_ptr_ex(entry, allocator);
    }
    entry->item = _shared_ptr_ex(copy, allocator);
    return 0;
}

// Returns 2 for an unknown or unusable key and -1 for a failed lock. A null `out` just asks
// whether the key exists; otherwise it must have room for the size in the stored descriptor. The
// map's lock is enough here, since set and remove hold it while they change entries.
int str2void_find(str2void* map, const char* key, void* out) {
    if (!map || !KeyUsable(key))
        return 2;
    shmem_allocator* allocator = AllocatorOf(map);
    Lock lock(map->lock);
    if (!lock.Held())
        return -1;
    map_entry* entry = Find(map, allocator, key, nullptr);
    if (!entry)
        return 2;
    const void* item = _real_ptr_ex(entry->item, allocator);
    if (out)
        memcpy(out, item, size_t(ItemSize(item)));
    return 0;
}

int str2void_remove(str2void* map, const char* key) {
    if (!map || !KeyUsable(key))
        return 2;
    shmem_allocator* allocator = AllocatorOf(map);
    Lock lock(map->lock);
    if (!lock.Held())
        return -1;
    Lock poolLock(allocator->lock);
    if (!poolLock.Held())
        return -1;
    uint32_t* link = nullptr;
    map_entry* entry = Find(map, allocator, key, &link);
    if (!entry)
        return 2;
    *link = entry->next;
    FreeLocked(allocator, _real_ptr_ex(entry->item, allocator));
    // Freeing overwrites the entry's first four bytes, which hold `next`, so the entry has to be
    // unlinked before this.
    FreeLocked(allocator, entry);
    return 0;
}
