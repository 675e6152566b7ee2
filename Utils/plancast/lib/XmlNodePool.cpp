// Memory for the tree: nodes and their attribute and child lists take
// blocks of a few sizes carved from large chunks and kept on free lists of
// the thread, and the long strings of destroyed nodes keep their memory in
// a reserve of the thread for the next long strings the parser reads, so
// that reading a document of thousands of nodes and dropping it again
// costs few heap calls. Blocks freed by a thread that ends go to a depot
// shared by all threads; chunks are never given back; a thread's reserved
// strings are freed when it ends. Under AddressSanitizer every node and
// list is a heap block of its own and no string is kept, so that its
// checks and leak reports cover them.
#include "Utils/plancast/lib/XmlTree.h"
#include "Utils/plancast/lib/XmlTreeMemory.h"

#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define PLANCAST_NODES_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLANCAST_NODES_ON_HEAP 1
#endif
#endif

namespace xml {

void* XmlObject::operator new(std::size_t size) { return NodeMemoryAllocate(size); }

void XmlObject::operator delete(void* block, std::size_t size) noexcept { NodeMemoryRelease(block, size); }

void AssignString(std::string& text, const char* data, std::size_t length) {
    if (length > text.capacity())
        ReserveString(text, length);
    text.assign(data, length);
}

#ifdef PLANCAST_NODES_ON_HEAP

void* NodeMemoryAllocate(std::size_t bytes) { return ::operator new(bytes); }

void NodeMemoryRelease(void* block, std::size_t) noexcept { ::operator delete(block); }

void KeepStringMemory(std::string&) noexcept {}

void ReserveString(std::string& text, std::size_t length) { text.reserve(length); }

#else

namespace {

constexpr std::size_t granule = 16;
constexpr std::size_t sizeClasses = 64;  // blocks of 16 to 1024 bytes
constexpr std::size_t largestBlock = granule * sizeClasses;
constexpr std::size_t chunkSize = std::size_t{64} << 10;

struct FreeBlock {
    FreeBlock* next;
};

std::size_t SizeClass(std::size_t size) { return (size - 1) / granule; }

// The chunks, and the blocks of threads that have ended. Never destroyed:
// nodes may be deleted by destructors run at exit.
struct Depot {
    std::mutex mutex;
    std::vector<void*> chunks;
    FreeBlock* lists[sizeClasses] = {};
};

Depot& TheDepot() {
    static Depot* const depot = new Depot;
    return *depot;
}

// The string capacities the reserve keeps, one list for each: the
// capacity a string takes when it first outgrows its own buffer, and each
// doubling of it; longer strings are not kept.
constexpr std::size_t stringClasses = 8;
constexpr std::size_t StringClassCapacity(std::size_t k) { return (std::size_t{32} << k) - 2; }
// The most string memory a thread keeps.
constexpr std::size_t reserveMost = std::size_t{4} << 20;

struct StringReserve {
    std::vector<std::string> lists[stringClasses];
    std::size_t bytes = 0;
};

thread_local FreeBlock* threadLists[sizeClasses];
thread_local StringReserve* threadStrings;
thread_local bool threadEnded = false;

// Appends a list to the front of another; both end with a null.
void Prepend(FreeBlock*& to, FreeBlock* list) {
    if (!list)
        return;
    FreeBlock* last = list;
    while (last->next)
        last = last->next;
    last->next = to;
    to = list;
}

// Gives the thread's free blocks to the depot and frees its reserved
// strings when the thread ends; from then on its blocks come from and go
// to the depot directly, and its strings are not kept.
struct ThreadEnd {
    // Set when the thread first keeps blocks or strings: the thread then
    // constructs this object, and so destroys it when it ends.
    bool armed = false;
    ~ThreadEnd() {
        delete threadStrings;
        threadStrings = nullptr;
        Depot& depot = TheDepot();
        std::lock_guard<std::mutex> lock(depot.mutex);
        for (std::size_t k = 0; k < sizeClasses; ++k) {
            Prepend(depot.lists[k], threadLists[k]);
            threadLists[k] = nullptr;
        }
        threadEnded = true;
    }
};
thread_local ThreadEnd threadEnd;

// A free block of class k from the depot, which carves a new chunk when it
// has none; with `all`, the rest of the depot's list comes along after it.
FreeBlock* TakeFromDepot(std::size_t k, bool all) {
    Depot& depot = TheDepot();
    std::lock_guard<std::mutex> lock(depot.mutex);
    if (!depot.lists[k]) {
        depot.chunks.reserve(depot.chunks.size() + 1);
        char* chunk = static_cast<char*>(::operator new(chunkSize));
        depot.chunks.push_back(chunk);
        const std::size_t blockSize = (k + 1) * granule;
        FreeBlock* list = nullptr;
        for (std::size_t at = chunkSize / blockSize * blockSize; at >= blockSize; at -= blockSize) {
            auto* block = reinterpret_cast<FreeBlock*>(chunk + at - blockSize);
            block->next = list;
            list = block;
        }
        depot.lists[k] = list;
    }
    FreeBlock* taken = depot.lists[k];
    depot.lists[k] = all ? nullptr : taken->next;
    if (!all)
        taken->next = nullptr;
    return taken;
}

}  // namespace

void* NodeMemoryAllocate(std::size_t size) {
    if (size == 0 || size > largestBlock)
        return ::operator new(size);
    const std::size_t k = SizeClass(size);
    if (threadEnded)
        return TakeFromDepot(k, false);
    FreeBlock* block = threadLists[k];
    if (!block) {
        threadEnd.armed = true;
        block = TakeFromDepot(k, true);
    }
    threadLists[k] = block->next;
    return block;
}

void NodeMemoryRelease(void* memory, std::size_t size) noexcept {
    if (!memory)
        return;
    if (size == 0 || size > largestBlock) {
        ::operator delete(memory);
        return;
    }
    const std::size_t k = SizeClass(size);
    auto* block = static_cast<FreeBlock*>(memory);
    if (!threadLists[k] && !threadEnded)
        threadEnd.armed = true;
    if (threadEnded) {
        Depot& depot = TheDepot();
        std::lock_guard<std::mutex> lock(depot.mutex);
        block->next = depot.lists[k];
        depot.lists[k] = block;
        return;
    }
    block->next = threadLists[k];
    threadLists[k] = block;
}

void KeepStringMemory(std::string& text) noexcept {
    const std::size_t capacity = text.capacity();
    if (threadEnded || capacity < StringClassCapacity(0) || capacity > StringClassCapacity(stringClasses - 1))
        return;
    std::size_t k = 0;
    while (k + 1 < stringClasses && StringClassCapacity(k + 1) <= capacity)
        ++k;
    if (!threadStrings) {
        threadEnd.armed = true;
        threadStrings = new (std::nothrow) StringReserve;
        if (!threadStrings)
            return;
    }
    StringReserve& reserve = *threadStrings;
    if (reserve.bytes + capacity > reserveMost)
        return;
    try {
        reserve.lists[k].push_back(std::move(text));
    } catch (const std::bad_alloc&) {
        return;  // the string stays where it is and is freed with its node
    }
    reserve.bytes += capacity;
    text.clear();
}

void ReserveString(std::string& text, std::size_t length) {
    std::size_t k = 0;
    while (k < stringClasses && StringClassCapacity(k) < length)
        ++k;
    if (k == stringClasses) {
        text.reserve(length);
        return;
    }
    if (threadStrings && !threadStrings->lists[k].empty()) {
        std::vector<std::string>& list = threadStrings->lists[k];
        threadStrings->bytes -= list.back().capacity();
        text = std::move(list.back());
        list.pop_back();
        return;
    }
    // At the class's capacity, so that it serves a string of the class
    // again once it is kept.
    text.reserve(StringClassCapacity(k));
}

#endif

}  // namespace xml
