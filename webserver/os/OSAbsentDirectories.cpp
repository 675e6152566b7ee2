// Remembering which directories of the page search are missing, until the
// kernel reports a change above them.
#include "webserver/os/OSAbsentDirectories.h"

#include "webserver/os/OSPathRoot.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// The search's directories come from the extensions' names, the roots and
// the language table: a few dozen at most. Past this nothing more is kept.
constexpr size_t KnownMost = 256;
// Any of these in a watched directory may make a missing directory appear
// (or a present one go, which only makes a later look find nothing).
constexpr uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                    IN_MOVE_SELF;

struct Memory {
    std::mutex lock;
    int changes = -1;                             // the inotify descriptor
    bool tried = false;                           // whether it was made (or could not be)
    std::unordered_map<std::string, bool> known;  // directory -> missing
};

std::atomic<unsigned long> looks{0};

Memory& TheMemory();

// A child of fork shares the parent's descriptor (its reads would take the
// parent's reports): it starts with nothing known and a descriptor of its
// own when it asks.
void HoldForFork() { TheMemory().lock.lock(); }
void LetGoInParent() { TheMemory().lock.unlock(); }
void ForgetInChild() {
    Memory& memory = TheMemory();
    if (memory.changes >= 0)
        close(memory.changes);
    memory.changes = -1;
    memory.tried = false;
    memory.known.clear();
    memory.lock.unlock();
}

Memory& TheMemory() {
    static Memory* memory = [] {
        Memory* made = new Memory;  // lives as long as the process
        pthread_atfork(HoldForFork, LetGoInParent, ForgetInChild);
        return made;
    }();
    return *memory;
}

// The descriptor, made at the first use; -1 when the system gives none
// (then nothing is remembered).
int ChangesDescriptor(Memory& memory) {
    if (!memory.tried) {
        memory.tried = true;
        memory.changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    }
    return memory.changes;
}

void TakeChanges(Memory& memory) {
    if (memory.changes < 0)
        return;
    alignas(inotify_event) char reports[4096];
    bool changed = false;
    while (read(memory.changes, reports, sizeof reports) > 0)
        changed = true;
    if (changed)
        memory.known.clear();
}

std::string ParentOf(const std::string& directory) {
    size_t slash = directory.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : directory.substr(0, slash);
}

// Watches every directory from the parent of `directory` up to `root`;
// false when one cannot be watched (it is missing itself, or the system
// has no more watches).
bool WatchAbove(int changes, const std::string& directory, const std::string& root) {
    for (std::string above = ParentOf(directory); !above.empty(); above = ParentOf(above)) {
        if (!OSPathWithinRoot(above, root))
            return false;
        ++looks;
        if (inotify_add_watch(changes, above.c_str(), WatchedChanges | IN_ONLYDIR) < 0)
            return false;
        if (above.size() <= root.size())
            return true;
    }
    return false;
}

enum class Look { Present, Missing, Unsure };

// Missing by its own name (no dangling link, no closed door): only then may
// a watch above it tell when it appears.
Look LookAt(const std::string& directory) {
    struct stat information;
    ++looks;
    if (stat(directory.c_str(), &information) == 0)
        return Look::Present;
    if (errno != ENOENT)
        return Look::Unsure;
    ++looks;
    return lstat(directory.c_str(), &information) != 0 && errno == ENOENT ? Look::Missing : Look::Unsure;
}

std::string WithoutEndSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

void OSTakeDirectoryChanges() {
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> hold(memory.lock);
    TakeChanges(memory);
}

bool OSDirectoryKnownMissing(const std::string& asked, const std::string& askedRoot) {
    const std::string directory = WithoutEndSlashes(asked);
    const std::string root = WithoutEndSlashes(askedRoot);
    if (root.empty() || directory.size() <= root.size() || !OSPathWithinRoot(directory, root)) {
        struct stat information;
        ++looks;
        return stat(directory.c_str(), &information) != 0;
    }
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> hold(memory.lock);
    auto entry = memory.known.find(directory);
    if (entry != memory.known.end())
        return entry->second;
    Look look = LookAt(directory);
    if (look == Look::Missing) {
        // Watched first, then looked at again: a directory made in between
        // is either seen now or reported.
        int changes = ChangesDescriptor(memory);
        if (changes < 0 || !WatchAbove(changes, directory, root))
            return true;
        look = LookAt(directory);
    }
    bool missing = look != Look::Present;
    if (look != Look::Unsure && memory.known.size() < KnownMost)
        memory.known.emplace(directory, missing);
    return missing;
}

unsigned long OSDirectoryLooks() { return looks.load(); }
