// Memory for the nodes of the tree: blocks of a few sizes taken from large
// chunks and kept on free lists of the thread, so that reading a document
// of thousands of nodes and dropping it again costs no heap call for them.
// Blocks freed by a thread that ends go to a depot shared by all threads;
// chunks are never given back. Under AddressSanitizer every node is a heap
// block of its own, so that its checks and leak reports cover the nodes.
#include "XmlTree.h"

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

#ifdef PLANCAST_NODES_ON_HEAP

void* XmlObject::operator new(std::size_t size) { return ::operator new(size); }

void XmlObject::operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }

#else

namespace {

constexpr std::size_t granule = 16;
constexpr std::size_t sizeClasses = 16;  // blocks of 16 to 256 bytes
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

thread_local FreeBlock* threadLists[sizeClasses];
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

// Gives the thread's free blocks to the depot when the thread ends; from
// then on its nodes come from and go to the depot directly.
struct ThreadEnd {
    // Set when the thread first keeps blocks: the thread then constructs
    // this object, and so destroys it when it ends.
    bool armed = false;
    ~ThreadEnd() {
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

void* XmlObject::operator new(std::size_t size) {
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

void XmlObject::operator delete(void* memory, std::size_t size) noexcept {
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

#endif

}  // namespace xml
