// Remembering which directories of the page search are missing, until the
// kernel reports a change above them, on the way to their root or in the
// mount table.
#include "webserver/os/OSAbsentDirectories.h"

#include "webserver/os/OSPathRoot.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

// The search's directories come from the extensions' names, the roots and
// the language table: a few dozen at most. Past this nothing more is kept.
constexpr size_t KnownMost = 256;
// Any of these in a watched directory may make a missing directory appear
// (or a present one go, which only makes a later look find nothing).
constexpr uint32_t WatchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                    IN_MOVE_SELF;
// The links followed on the way to a root, at most (as the system does).
constexpr int LinksMost = 40;

struct Memory {
    std::mutex lock;
    int changes = -1;    // the inotify descriptor
    bool tried = false;  // whether it was made (or could not be)
    // The mount table, open for its change reports (a mount over a watched
    // directory or below it shows no change of the directories).
    int mounts = -1;
    bool mountsTried = false;
    std::unordered_map<std::string, bool> known;  // directory -> missing
    // The roots asked for, each with whether its way is watched whole.
    std::unordered_map<std::string, bool> roots;
    // The watches on the way to a root, each with the names of its entries
    // that lead on: a change of any other entry of, say, /tmp is none of
    // the search's.
    std::unordered_map<int, std::unordered_set<std::string>> ways;
    // The watches of the directories at and below a root: any change counts.
    std::unordered_set<int> whole;
};

std::atomic<unsigned long> looks{0};

std::string WithoutEndSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

Memory& TheMemory();

// Forgets everything known, and the watches with it: the roots' ways are
// watched again at the next search, as they stand then.
void ForgetAll(Memory& memory) {
    if (memory.changes >= 0)
        close(memory.changes);
    memory.changes = -1;
    memory.tried = false;
    memory.known.clear();
    memory.roots.clear();
    memory.ways.clear();
    memory.whole.clear();
}

// A child of fork shares the parent's descriptors (its reads would take the
// parent's reports): it starts with nothing known and descriptors of its
// own when it asks.
void HoldForFork() { TheMemory().lock.lock(); }
void LetGoInParent() { TheMemory().lock.unlock(); }
void ForgetInChild() {
    Memory& memory = TheMemory();
    ForgetAll(memory);
    if (memory.mounts >= 0)
        close(memory.mounts);
    memory.mounts = -1;
    memory.mountsTried = false;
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

std::string ParentOf(const std::string& directory) {
    size_t slash = directory.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : directory.substr(0, slash);
}

std::deque<std::string> PartsOf(const std::string& path) {
    std::deque<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos)
            end = path.size();
        if (end > at)
            parts.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Watches each directory on the way from "/" to the root for the entry that
// leads on, links followed (the directories on the way to a link's target
// too): a link retargeted, a directory renamed or swapped for a link
// anywhere on the way is reported. A way that ends at a missing entry is
// watched up to it. False when the way cannot be watched whole (a relative
// root, too many links, an entry that cannot be looked at, no watch left).
bool WatchWay(Memory& memory, const std::string& root) {
    int changes = ChangesDescriptor(memory);
    if (changes < 0 || root.empty() || root[0] != '/')
        return false;
    std::deque<std::string> left = PartsOf(root);
    std::string at;  // the directory reached, without links; empty for "/"
    for (int links = 0; !left.empty();) {
        std::string part = std::move(left.front());
        left.pop_front();
        if (part == ".")
            continue;
        if (part == "..") {
            at = ParentOf(at);
            continue;
        }
        ++looks;
        int watch = inotify_add_watch(changes, at.empty() ? "/" : at.c_str(), WatchedChanges | IN_ONLYDIR);
        if (watch < 0)
            return false;
        memory.ways[watch].insert(part);
        std::string next = at + "/" + part;
        struct stat information;
        ++looks;
        if (lstat(next.c_str(), &information) != 0)
            return errno == ENOENT;
        if (S_ISLNK(information.st_mode)) {
            char target[PATH_MAX];
            ++looks;
            ssize_t length = readlink(next.c_str(), target, sizeof target);
            if (++links > LinksMost || length <= 0 || static_cast<size_t>(length) >= sizeof target)
                return false;
            std::deque<std::string> parts = PartsOf(std::string(target, static_cast<size_t>(length)));
            left.insert(left.begin(), parts.begin(), parts.end());
            if (target[0] == '/')
                at.clear();
            continue;
        }
        if (!S_ISDIR(information.st_mode))
            return true;
        at = next;
    }
    return true;
}

// Whether a report may concern what the search finds: any change of a
// directory at or below a root, a change of the entry on a root's way, a
// watch that ended, a lost report.
bool Concerns(const Memory& memory, const inotify_event& event) {
    if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT))
        return true;
    if (memory.whole.count(event.wd))
        return true;
    auto way = memory.ways.find(event.wd);
    return way == memory.ways.end() || event.len == 0 || way->second.count(event.name) != 0;
}

// Reads the reports that wait; true when one concerns the search.
bool TakeReports(const Memory& memory) {
    alignas(inotify_event) char reports[4096];
    bool concerned = false;
    for (ssize_t length; (length = read(memory.changes, reports, sizeof reports)) > 0;) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(reports + at);
            concerned = concerned || Concerns(memory, *event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return concerned;
}

void TakeChanges(Memory& memory, std::initializer_list<const std::string*> roots) {
    // One call for both: the directories' reports and the mount table's.
    pollfd waiting[2] = {{memory.changes, POLLIN, 0}, {MountsDescriptor(memory), POLLPRI, 0}};
    bool changed = false;
    if (poll(waiting, 2, 0) > 0) {
        changed = (waiting[1].revents & (POLLPRI | POLLERR)) != 0;
        if ((waiting[0].revents & POLLIN) && TakeReports(memory))
            changed = true;
    }
    if (changed)
        ForgetAll(memory);
    for (const std::string* asked : roots) {
        if (asked->empty())
            continue;
        std::string root = WithoutEndSlashes(*asked);
        if (memory.roots.count(root) == 0 && memory.roots.size() < KnownMost) {
            bool watched = WatchWay(memory, root);
            memory.roots.emplace(std::move(root), watched);
        }
    }
}

// Watches every directory from the parent of `directory` up to `root`;
// false when one cannot be watched (it is missing itself, or the system
// has no more watches).
bool WatchAbove(Memory& memory, int changes, const std::string& directory, const std::string& root) {
    for (std::string above = ParentOf(directory); !above.empty(); above = ParentOf(above)) {
        if (!OSPathWithinRoot(above, root))
            return false;
        ++looks;
        int watch = inotify_add_watch(changes, above.c_str(), WatchedChanges | IN_ONLYDIR);
        if (watch < 0)
            return false;
        memory.whole.insert(watch);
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
    // Only below a root whose way is watched, and while the mount table
    // tells its changes, is anything remembered.
    auto way = memory.roots.find(root);
    bool keep = memory.mounts >= 0 && way != memory.roots.end() && way->second;
    Look look = LookAt(directory);
    if (look == Look::Missing && keep) {
        // Watched first, then looked at again: a directory made in between
        // is either seen now or reported.
        if (!WatchAbove(memory, memory.changes, directory, root))
            return true;
        look = LookAt(directory);
    }
    bool missing = look != Look::Present;
    if (keep && look != Look::Unsure && memory.known.size() < KnownMost)
        memory.known.emplace(directory, missing);
    return missing;
}

unsigned long OSDirectoryLooks() { return looks.load(); }
