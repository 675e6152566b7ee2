// Listing and installing the crontab through the "crontab" program.
#include "ui/vek/linux/sentridlx/Crontab.h"

#include "platform/outside/OutsideProgram.h"

namespace {

// The crontab program answers at once; one that hangs is ended.
constexpr int CrontabMilliseconds = 30000;

}  // namespace

bool ListCrontab(const std::vector<std::string>& arguments, std::vector<std::string>& lines) {
    lines.clear();
    OutsideProgramOutput listing = RunOutsideProgramWithText(arguments, "", CrontabMilliseconds);
    if (!listing.result.started || listing.result.timedOut)
        return false;
    if (listing.result.exitCode != 0)
        return listing.result.exitCode > 0 && listing.err.find("no crontab for") != std::string::npos;
    for (std::string::size_type at = 0; at < listing.out.size();) {
        std::string::size_type end = listing.out.find('\n', at);
        std::string line = listing.out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        if (line.back() != '\n')
            line += '\n';
        lines.push_back(line);
        at = end == std::string::npos ? listing.out.size() : end + 1;
    }
    return true;
}

bool InstallCrontab(const std::vector<std::string>& arguments, const std::string& text) {
    OutsideProgramOutput install = RunOutsideProgramWithText(arguments, text, CrontabMilliseconds);
    return install.result.started && install.result.exitCode == 0;
}

std::string ShellWord(const std::string& text) {
    bool plain = !text.empty();
    for (char c : text)
        if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9') && c != '_' && c != '.' &&
            c != '/' && c != '-')
            plain = false;
    if (plain)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string CronWord(const std::string& text) {
    std::string word;
    for (char c : ShellWord(text))
        word += c == '%' ? std::string("\\%") : std::string(1, c);
    return word;
}
