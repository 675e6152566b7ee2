// The simulated machine's "mount" and "umount" (one program, installed
// under both names in tools/, which run.sh puts first in PATH): the
// diskette drive of the machine is the directory mnt/floppy below the root
// prefix (SENTRID_ROOT). "mount <dir>" succeeds when the directory is below
// the root prefix and exists (a diskette is in the drive); otherwise it
// says what is missing on its error output and ends with 32, as mount does
// for a device it cannot mount. "mount <device> <dir>" (a USB key) finds
// no device. "umount <dir>" succeeds for a directory below the root prefix.
// Nothing is ever mounted or unmounted: without the root prefix (the real
// machine) both refuse.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int failed = 32;  // mount's "mount failure"

int Refuse(const char* program, const std::string& what, const std::string& why) {
    std::fprintf(stderr, "%s: %s: %s\n", program, what.c_str(), why.c_str());
    return failed;
}

// Whether the directory lies below the root prefix.
bool BelowRoot(const std::string& root, const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::path base = fs::weakly_canonical(root, ignored);
    fs::path target = fs::weakly_canonical(directory, ignored);
    auto mismatch = std::mismatch(base.begin(), base.end(), target.begin(), target.end());
    return mismatch.first == base.end() && target != base;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = std::filesystem::path(argc > 0 ? argv[0] : "mount").filename().string();
    const bool unmount = name == "umount";
    const char* program = unmount ? "umount" : "mount";
    const char* rootSetting = std::getenv("SENTRID_ROOT");
    std::string root = rootSetting ? rootSetting : "";
    if (argc < 2)
        return Refuse(program, "(none)", "no mount point given");
    std::string target = argv[argc - 1];
    if (root.empty())
        return Refuse(program, target, "the simulated machine's stand-in mounts nothing without SENTRID_ROOT");
    if (!BelowRoot(root, target))
        return Refuse(program, target, "not a drive of the simulated machine (below " + root + ")");
    if (unmount)
        return 0;
    if (argc > 2)
        return Refuse(program, argv[1], "no such device in the simulated machine");
    std::error_code ignored;
    if (!std::filesystem::is_directory(target, ignored))
        return Refuse(program, target,
                      "no diskette in the simulated drive (the directory " + target +
                          " stands for one: create it to insert a diskette)");
    return 0;
}
