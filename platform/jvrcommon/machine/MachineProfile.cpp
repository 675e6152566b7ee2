// Where the machine's data comes from, and reading the files of a profile
// or of the real machine.
#include "platform/jvrcommon/machine/MachineProfile.h"

#include "xml/DebugOutput.h"
#include "platform/jvrcommon/base/JvrError.h"
#include "platform/outside/FixedPath.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

const char* const realSmbiosTablePath = "/sys/firmware/dmi/tables/DMI";

namespace {

const char* const machineSetting = "SENTRID_MACHINE";
const std::streamoff largestFile = 16 * 1024 * 1024;

void LogChoice(const MachineSource& source) { dbgprintf("machine data: %s\n", source.Describe().c_str()); }

}  // namespace

std::string MachineSource::Describe() const {
    switch (kind) {
    case NamedProfile: return "profile " + directory;
    case RealMachine: return "this machine";
    default: return "default profile " + directory;
    }
}

MachineSource ChooseMachine(const char* setting, const std::string& realSmbiosTable,
                            const std::string& defaultProfile) {
    MachineSource source;
    if (setting && *setting) {
        source.kind = MachineSource::NamedProfile;
        source.directory = setting;
    } else if (access(realSmbiosTable.c_str(), R_OK) == 0) {
        source.kind = MachineSource::RealMachine;
    } else {
        source.kind = MachineSource::DefaultProfile;
        source.directory = defaultProfile;
    }
    return source;
}

std::string DefaultProfileDirectory() {
    static const std::string directory = [] {
        Dl_info info{};
        std::string library;
        if (dladdr(reinterpret_cast<void*>(&DefaultProfileDirectory), &info) && info.dli_fname) {
            char resolved[PATH_MAX];
            library = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
        }
        size_t slash = library.rfind('/');
        std::string libraryDirectory = slash == std::string::npos ? "." : library.substr(0, slash);
        return libraryDirectory + "/machines/default";
    }();
    return directory;
}

MachineSource CurrentMachine() {
    MachineSource source = ChooseMachine(std::getenv(machineSetting), realSmbiosTablePath, DefaultProfileDirectory());

    static std::mutex lock;
    static bool logged = false;
    static MachineSource lastLogged;
    std::lock_guard<std::mutex> guard(lock);
    if (!logged || !(lastLogged == source)) {
        LogChoice(source);
        logged = true;
        lastLogged = source;
    }
    return source;
}

bool ReadWholeMachineFile(const std::string& path, std::string& text, long long largest) {
    auto unreadable = [&path](int cause) {
        return JvrError("Machine data unreadable", path + ": " + std::strerror(cause));
    };
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        // No such file, or a part of its path is no directory: the file is
        // not there. Nothing else is taken for that.
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw unreadable(errno);
    }
    struct Closing {
        int descriptor;
        ~Closing() { ::close(descriptor); }
    } closing{descriptor};
    // Read straight into the text, a piece at a time: the callers include
    // request threads of small stacks, which hold no large buffer.
    constexpr std::size_t piece = 16384;
    std::string read;
    for (;;) {
        std::size_t filled = read.size();
        read.resize(filled + piece);
        ssize_t n = ::read(descriptor, &read[filled], piece);
        if (n < 0 && errno == EINTR) {
            read.resize(filled);
            continue;
        }
        if (n < 0)
            throw unreadable(errno);
        read.resize(filled + static_cast<std::size_t>(n));
        if (n == 0)
            break;
        if (largest >= 0 && static_cast<long long>(read.size()) > largest)
            return false;
    }
    text.swap(read);
    return true;
}

bool ReadMachineFile(const MachineSource& source, const std::string& profileFile, const std::string& realPath,
                     std::vector<uint8_t>& bytes) {
    std::string text;
    if (source.kind == MachineSource::RealMachine) {
        std::ifstream in(realPath, std::ios::binary);
        if (!in)
            return false;
        char buffer[4096];
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            text.append(buffer, static_cast<std::size_t>(in.gcount()));
            if (static_cast<std::streamoff>(text.size()) > largestFile)
                return false;
        }
        if (in.bad())
            return false;
    } else if (!ReadWholeMachineFile(source.directory + "/" + profileFile, text, largestFile)) {
        return false;
    }
    bytes.assign(text.begin(), text.end());
    return true;
}

bool ReadProfileText(const std::string& profileFile, std::string& text) {
    std::vector<uint8_t> bytes;
    MachineSource source = CurrentMachine();
    if (source.kind == MachineSource::RealMachine || !ReadMachineFile(source, profileFile, "", bytes))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

std::string ProfileRootName(const std::string& absolutePath) { return "root" + absolutePath; }

std::string MachineRootFile(const MachineSource& source, const std::string& absolutePath) {
    if (source.kind == MachineSource::RealMachine)
        return FixedPath(absolutePath);
    return source.directory + "/" + ProfileRootName(absolutePath);
}
