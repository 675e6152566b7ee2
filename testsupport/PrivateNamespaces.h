// Runs the current test again as the first process of new PID, mount and
// network namespaces, so that the programs it starts are the only ones of
// their name there (a daemon looking for itself in /proc sees no daemon of
// another test run on the machine) and the fixed ports are its own. The
// test's body calls Outcome() first: in the run inside it gets Inside and
// goes on (loopback is brought up); outside it gets Done (the inner run's
// result is already recorded, a skip inside as a skip) or Unavailable when
// the system allows no such namespaces.
#pragma once

#include "testsupport/Requirements.h"
#include "testsupport/ScratchDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <net/if.h>
#include <set>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

class PrivateNamespaces {
public:
    enum Result { Inside, Done, Unavailable };

    // The setting that marks the run inside (a fixture that clears the
    // program's settings keeps it).
    static constexpr const char* variable = "SENTRID_TEST_IN_NAMESPACES";

    static bool InsideNow() { return std::getenv(variable) != nullptr; }

    static Result Outcome(const ScratchDir& scratch) {
        if (InsideNow()) {
            BringLoopbackUp();
            return Inside;
        }
        if (std::system("unshare -p -f --mount-proc -n true >/dev/null 2>&1") != 0)
            return Unavailable;
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        std::string filter = std::string(test->test_suite_name()) + "." + test->name();
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::string log = scratch.File("inner.log");
        // Started without a shell: the paths stay whole whatever they hold
        // (blanks, quotes).
        std::string setting = std::string(variable) + "=1", filterArgument = "--gtest_filter=" + filter;
        int status = -1;
        pid_t child = fork();
        if (child == 0) {
            int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
                _exit(126);
            execlp("unshare", "unshare", "-p", "-f", "--mount-proc", "-n", "env", setting.c_str(), self.c_str(),
                   filterArgument.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream in(log, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == SkippedStatus)) << text;
        // A test the inner run skipped (no file system to mount there, say)
        // is skipped here too, never counted as passed.
        if (text.find("[  SKIPPED ] " + filter) != std::string::npos)
            [&text] { GTEST_SKIP() << text; }();
        return Done;
    }

private:
    static void BringLoopbackUp() {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        if (fd < 0)
            return;
        ifreq request = {};
        std::strcpy(request.ifr_name, "lo");
        if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
            request.ifr_flags |= IFF_UP;
            ioctl(fd, SIOCSIFFLAGS, &request);
        }
        close(fd);
    }
};

// A small file system (64 KiB unless told) mounted on a new directory for
// the scope, for a full or read-only disk; only inside PrivateNamespaces
// (its mount namespace is the test's own). Mounted() is false when none can
// be mounted (or the test is not inside); then the test skips.
class ScopedSmallDisk {
public:
    explicit ScopedSmallDisk(const std::string& directory, const std::string& size = "64k") : at(directory) {
        std::filesystem::create_directories(at);
        mounted = PrivateNamespaces::InsideNow() &&
                  mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
    }
    ~ScopedSmallDisk() {
        if (mounted)
            umount2(at.c_str(), MNT_DETACH);
    }
    ScopedSmallDisk(const ScopedSmallDisk&) = delete;
    ScopedSmallDisk& operator=(const ScopedSmallDisk&) = delete;

    bool Mounted() const { return mounted; }
    // Fills the disk with a file named "filler".
    void Fill() const {
        std::ofstream filler(at + "/filler", std::ios::binary);
        const std::string block(1 << 16, '\0');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    // Makes the disk read-only; false when it could not.
    bool MakeReadOnly() const {
        return mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }
    // Makes the disk writable again; false when it could not.
    bool MakeWritable() const {
        return mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, nullptr) == 0;
    }

private:
    std::string at;
    bool mounted = false;
};

// A small file system (64 KiB unless told) mounted over /tmp for the scope,
// only inside PrivateNamespaces, for what keeps its data in /tmp whatever
// TMPDIR says. What of the old /tmp the test needs stays at its path: each
// entry of /tmp that holds the scratch directory, the working directory,
// the test program or a file it has mapped (a build under /tmp, whose
// programs and libraries the test starts) is bound into the new /tmp; what
// else is written there fills the small one. Mounted() is false when none
// can be mounted (or the test is not inside); then the test skips.
class ScopedSmallTmp {
public:
    explicit ScopedSmallTmp(const ScratchDir& scratch, const std::string& size = "64k") {
        if (!PrivateNamespaces::InsideNow())
            return;
        // Held open, so that they can be bound back once /tmp is covered.
        std::vector<std::pair<std::string, int>> kept;
        for (const std::string& entry : EntriesToKeep(scratch)) {
            int held = open(entry.c_str(), O_PATH | O_CLOEXEC);
            if (held >= 0)
                kept.emplace_back(entry, held);
        }
        mounted = mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
        for (const auto& [entry, held] : kept) {
            if (mounted && !BindBack(entry, held)) {
                umount2("/tmp", MNT_DETACH);
                mounted = false;
            }
            close(held);
        }
    }
    ~ScopedSmallTmp() {
        if (mounted)
            umount2("/tmp", MNT_DETACH);
    }
    ScopedSmallTmp(const ScopedSmallTmp&) = delete;
    ScopedSmallTmp& operator=(const ScopedSmallTmp&) = delete;

    bool Mounted() const { return mounted; }
    // Fills /tmp with a file named "filler".
    void Fill() const {
        std::ofstream filler("/tmp/filler", std::ios::binary);
        const std::string block(1 << 12, '\0');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }

private:
    // The entry of /tmp that a path lies in, or none.
    static std::string EntryOf(const std::string& path) {
        if (path.rfind("/tmp/", 0) != 0 || path.size() == 5)
            return "";
        return path.substr(0, path.find('/', 5));
    }
    static std::set<std::string> EntriesToKeep(const ScratchDir& scratch) {
        std::set<std::string> entries;
        std::error_code error;
        for (const std::string& path : {scratch.path, std::filesystem::read_symlink("/proc/self/exe", error).string(),
                                        std::filesystem::current_path(error).string()})
            entries.insert(EntryOf(path));
        // Each line of the map ends with the file's path, after five fields.
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            size_t at = 0;
            for (int field = 0; field < 5 && at != std::string::npos; ++field)
                at = line.find_first_not_of(' ', line.find(' ', at));
            if (at != std::string::npos)
                entries.insert(EntryOf(line.substr(at)));
        }
        entries.erase("");
        return entries;
    }
    // Binds the held entry back at its path in the new /tmp.
    static bool BindBack(const std::string& entry, int held) {
        struct stat information;
        if (fstat(held, &information) != 0)
            return false;
        std::error_code error;
        if (S_ISDIR(information.st_mode))
            std::filesystem::create_directory(entry, error);
        else
            std::ofstream(entry, std::ios::app);
        std::string source = "/proc/self/fd/" + std::to_string(held);
        return !error && mount(source.c_str(), entry.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }

    bool mounted = false;
};
