// Listing and installing the crontab through the "crontab" program.
#include "ui/vek/linux/sentridlx/Crontab.h"

#include "platform/outside/OutsideProgram.h"

namespace {

// The crontab program answers at once; one that hangs is ended.
constexpr int CrontabMilliseconds = 30000;
// A cause longer than this is cut: it is one line of an error message.
constexpr std::string::size_type CauseCharacters = 200;

// The last line of the program's standard error that holds more than
// blanks (its final word, after any warnings), without its outer blanks,
// each other control character a space.
std::string LastLineOf(const std::string& err) {
    std::string::size_type end = err.size();
    while (end > 0) {
        std::string::size_type begin = err.rfind('\n', end - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        std::string line;
        for (std::string::size_type i = begin; i < end && line.size() < CauseCharacters; ++i)
            line += static_cast<unsigned char>(err[i]) < 0x20 || err[i] == 0x7f ? ' ' : err[i];
        std::string::size_type first = line.find_first_not_of(' ');
        if (first != std::string::npos)
            return line.substr(first, line.find_last_not_of(' ') - first + 1);
        end = begin == 0 ? 0 : begin - 1;
    }
    return std::string();
}

}  // namespace

bool ListCrontab(const std::vector<std::string>& arguments, std::vector<std::string>& lines, std::string& cause) {
    lines.clear();
    cause.clear();
    OutsideProgramOutput listing = RunOutsideProgramWithText(arguments, "", CrontabMilliseconds);
    // Only a listing read whole is the crontab: one whose output was lost
    // says nothing of it, whatever the program's status.
    if (!listing.result.started || listing.result.outputLost || listing.result.timedOut) {
        cause = "crontab " + OutsideProgramFailure(listing.result) + ".";
        return false;
    }
    if (listing.result.exitCode != 0) {
        if (listing.result.exitCode > 0 && listing.err.find("no crontab for") != std::string::npos)
            return true;
        cause = LastLineOf(listing.err);
        if (cause.empty())
            cause = "crontab " + OutsideProgramFailure(listing.result) + ".";
        return false;
    }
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

bool InstallCrontab(const std::vector<std::string>& arguments, const std::string& text, std::string& cause) {
    cause.clear();
    OutsideProgramOutput install = RunOutsideProgramWithText(arguments, text, CrontabMilliseconds);
    if (install.result.started && !install.result.timedOut && install.result.exitCode == 0)
        return true;
    cause = LastLineOf(install.err);
    if (!cause.empty())
        return false;
    if (!install.result.started)
        cause = install.result.error != 0 ? "crontab " + OutsideProgramFailure(install.result) + "."
                                          : "crontab could not be started.";
    else if (install.result.outputLost)
        cause = "crontab " + OutsideProgramFailure(install.result) + ".";
    else if (install.result.timedOut)
        cause = "crontab did not answer.";
    else
        cause = "crontab ended with status " + std::to_string(install.result.exitCode) + ".";
    return false;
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
