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

namespace {

constexpr int ReadWhole = 0;
constexpr int TooLarge = -1;

// ReadWhole, TooLarge or the error number of the open or read.
int ReadFileText(const std::string& path, std::string& text, long long largest) {
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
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
            return errno;
        read.resize(filled + static_cast<std::size_t>(n));
        if (n == 0)
            break;
        if (largest >= 0 && static_cast<long long>(read.size()) > largest)
            return TooLarge;
    }
    text.swap(read);
    return ReadWhole;
}

// The answer of ReadWholeMachineFile for a result of ReadFileText.
bool WholeOrMissing(const std::string& path, int result) {
    // No such file, or a part of its path is no directory: the file is not
    // there. Nothing else is taken for that.
    if (result == ReadWhole)
        return true;
    if (result == TooLarge || result == ENOENT || result == ENOTDIR)
        return false;
    ThrowMachineDataUnreadable(path, result);
}

}  // namespace

bool ReadWholeMachineFile(const std::string& path, std::string& text, long long largest) {
    return WholeOrMissing(path, ReadFileText(path, text, largest));
}

bool ReadMachineFile(const MachineSource& source, const std::string& profileFile, const std::string& realPath,
                     std::vector<uint8_t>& bytes) {
    std::string text;
    if (source.kind == MachineSource::RealMachine) {
        // The system may keep a table from this process (it is not root):
        // that is the only cause taken for no data.
        int result = ReadFileText(realPath, text, largestFile);
        if (result == EACCES || result == EPERM || !WholeOrMissing(realPath, result))
            return false;
    } else if (!ReadWholeMachineFile(source.directory + "/" + profileFile, text, largestFile)) {
        return false;
    }
    bytes.assign(text.begin(), text.end());
    return true;
}

bool ReadProfileText(const std::string& profileFile, std::string& text) {
    MachineSource source = CurrentMachine();
    return source.kind != MachineSource::RealMachine &&
           ReadWholeMachineFile(source.directory + "/" + profileFile, text, largestFile);
}

std::string ProfileRootName(const std::string& absolutePath) { return "root" + absolutePath; }

std::string MachineRootFile(const MachineSource& source, const std::string& absolutePath) {
    if (source.kind == MachineSource::RealMachine)
        return FixedPath(absolutePath);
    return source.directory + "/" + ProfileRootName(absolutePath);
}
