// Remembering which directories of the page search are missing, until the
// kernel reports a change above them, the mount table changes or a root
// names another directory.
#include "webserver/os/OSAbsentDirectories.h"

#include "webserver/os/OSPathRoot.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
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

// What a root's path names: the directory's identity, or none while it
// cannot be looked at.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool present = false;
    bool operator!=(const Identity& other) const {
        return present != other.present || device != other.device || inode != other.inode;
    }
};

struct Memory {
    std::mutex lock;
    int changes = -1;    // the inotify descriptor
    bool tried = false;  // whether it was made (or could not be)
    // The mount table, open for its change reports (a mount over a watched
    // directory or below it shows no change of the directories).
    int mounts = -1;
    bool mountsTried = false;
    std::unordered_map<std::string, bool> known;  // directory -> missing
    // What each root named at the last search: a link retargeted or a
    // directory swapped above a root shows in no watched directory.
    std::unordered_map<std::string, Identity> roots;
};

std::atomic<unsigned long> looks{0};

std::string WithoutEndSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

Memory& TheMemory();

// A child of fork shares the parent's descriptor (its reads would take the
// parent's reports): it starts with nothing known and a descriptor of its
// own when it asks.
void HoldForFork() { TheMemory().lock.lock(); }
void LetGoInParent() { TheMemory().lock.unlock(); }
// Forgets everything known, and the watches with it (those of directories
// no root leads to any more would only report in vain).
void ForgetAll(Memory& memory) {
    if (memory.changes >= 0)
        close(memory.changes);
    memory.changes = -1;
    memory.tried = false;
    memory.known.clear();
}

void ForgetInChild() {
    Memory& memory = TheMemory();
    ForgetAll(memory);
    // The mount table's descriptor shares its reports with the parent's.
    if (memory.mounts >= 0)
        close(memory.mounts);
    memory.mounts = -1;
    memory.mountsTried = false;
    memory.roots.clear();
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

// The mount table's descriptor, opened at the first use (its reports count
// from then); -1 when there is none (then nothing is remembered).
int MountsDescriptor(Memory& memory) {
    if (!memory.mountsTried) {
        memory.mountsTried = true;
        memory.mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    }
    return memory.mounts;
}

// Whether a file system was mounted or unmounted since the last call (the
// kernel marks it once for each open description of the table).
bool MountsChanged(int mounts) {
    pollfd entry = {mounts, POLLPRI, 0};
    return poll(&entry, 1, 0) > 0 && (entry.revents & (POLLPRI | POLLERR)) != 0;
}

Identity IdentityOf(const std::string& root) {
    Identity identity;
    struct stat information;
    ++looks;
    if (stat(root.c_str(), &information) == 0) {
        identity.device = information.st_dev;
        identity.inode = information.st_ino;
        identity.present = true;
    }
    return identity;
}

// Whether the root names another directory than at the last call (or was
// not seen before); what it names now is kept.
bool RootMoved(Memory& memory, const std::string& root) {
    Identity now = IdentityOf(root);
    auto known = memory.roots.find(root);
    if (known == memory.roots.end()) {
        if (memory.roots.size() >= KnownMost)
            memory.roots.clear();
        memory.roots.emplace(root, now);
        return true;
    }
    bool moved = known->second != now;
    known->second = now;
    return moved;
}

void TakeChanges(Memory& memory, std::initializer_list<const std::string*> roots) {
    bool changed = false;
    if (memory.changes >= 0) {
        alignas(inotify_event) char reports[4096];
        while (read(memory.changes, reports, sizeof reports) > 0)
            changed = true;
    }
    int mounts = MountsDescriptor(memory);
    if (mounts >= 0 && MountsChanged(mounts))
        changed = true;
    for (const std::string* root : roots)
        if (!root->empty() && RootMoved(memory, WithoutEndSlashes(*root)))
            changed = true;
    if (changed)
        ForgetAll(memory);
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

}  // namespace

void OSTakeDirectoryChanges(std::initializer_list<const std::string*> roots) {
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> hold(memory.lock);
    TakeChanges(memory, roots);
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
    // Only below a root whose identity each search checks, and while the
    // mount table tells its changes, is anything remembered.
    bool keep = memory.mounts >= 0 && memory.roots.count(root) != 0;
    Look look = LookAt(directory);
    if (look == Look::Missing && keep) {
        // Watched first, then looked at again: a directory made in between
        // is either seen now or reported.
        int changes = ChangesDescriptor(memory);
        if (changes < 0 || !WatchAbove(changes, directory, root))
            return true;
        look = LookAt(directory);
    }
    bool missing = look != Look::Present;
    if (keep && look != Look::Unsure && memory.known.size() < KnownMost)
        memory.known.emplace(directory, missing);
    return missing;
}

unsigned long OSDirectoryLooks() { return looks.load(); }
