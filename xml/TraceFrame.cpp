/*
 * Turns one line of a stack trace into a printable line with a readable function name and, where
 * one can be found, a source location. The line is cut into module path, function and address; the
 * function is demangled, and the address is converted to the form that addr2line expects. That
 * tool runs as a child process whose output is read through a pipe. When a step fails, its part
 * falls back to a plainer form or is left out.
 */
#include "xml/TraceFrame.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Handed to the child, so that it runs with this process's environment.
extern char** environ;

namespace {

// Field limits of the trace line parts, as the fixed work buffers had them.
constexpr std::size_t kLineMax = 1023;
constexpr std::size_t kAddressMax = 39;
constexpr std::size_t kNameMax = 511;
constexpr std::size_t kLocationMax = 1023;

std::string Clip(std::string text, std::size_t limit) {
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// The text strictly between two positions, so open must be less than close: for "a(b)" the
// positions 1 and 3 give "b".
std::string Between(const std::string& line, std::size_t open, std::size_t close, std::size_t limit) {
    return Clip(line.substr(open + 1, close - open - 1), limit);
}

// Address of the frame relative to its module's load address, as the
// module's debug information counts it (upper-case hexadecimal).
std::string ModuleAddress(const void* address, const std::string& fallback) {
    Dl_info info;
    // If no loaded module contains the address, the one printed in the trace line is used.
    if (!address || !dladdr(address, &info) || !info.dli_fbase)
        return fallback;
    auto at = reinterpret_cast<std::uintptr_t>(address);
    auto base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    // The load address of an ELF module is where its file header is mapped, so the type can be
    // read from memory.
    const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    // Shared objects and position-independent programs load at a varying base, which is
    // subtracted: 0x7F0000001234 with base 0x7F0000000000 becomes "1234". A program linked to a
    // fixed address keeps the full value.
    std::uintptr_t relative = header->e_type == ET_DYN ? at - base : at;
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIXPTR, relative);
    return text;
}

std::string Demangle(const std::string& name) {
    int status = 0;
    char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    // Names that are not mangled, such as "main", end here; the empty result makes the caller
    // print the raw name.
    if (!readable)
        return "";
    std::string result = status == 0 ? Clip(readable, kNameMax) : "";
    // The demangler allocates its result with malloc, so free has to release it.
    std::free(readable);
    return result;
}

// Runs addr2line with an argument vector (no shell) and returns its output
// without the final newline; empty when it cannot be run, its output cannot
// be read whole or it does not end with status 0 (what a failed run printed
// is no location).
std::string SourceLocation(const std::string& module, const std::string& address) {
    int pipeEnds[2];
    // Close-on-exec keeps both pipe ends out of the child's program; the copy made for its
    // standard output does not carry the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "addr2line";
    std::string option = "-e";
    // The argument vector needs writable characters, so the const strings are copied first.
    std::string moduleArg = module;
    std::string addressArg = address;
    char* argv[] = {&program[0], &option[0], &moduleArg[0], &addressArg[0], nullptr};
    pid_t child = -1;
    // Searches PATH for the program. Errors come back as the return value, not through errno.
    int spawned = posix_spawnp(&child, "addr2line", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);

    std::string output;
    if (spawned == 0) {
        char buffer[512];
        bool whole = true;
        for (;;) {
            // The end of the output is seen because the parent has closed its own write end by
            // now; with it open, this read would wait forever.
            ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            whole = got >= 0;
            if (got <= 0)
                break;
            // Reading goes on past the limit without storing, so that a child with much output
            // does not block on a full pipe. The last block stored may overshoot, which the clip
            // below trims.
            if (output.size() < kLocationMax)
                output.append(buffer, static_cast<std::size_t>(got));
        }
        int status = -1;
        pid_t waited;
        // Collects the child so that it does not remain as a zombie; a signal merely restarts the
        // wait.
        while ((waited = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
        if (!whole || waited != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            output.clear();
    }
    ::close(pipeEnds[0]);
    output = Clip(output, kLocationMax);
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

bool KnownLocation(const std::string& location) { return !location.empty() && location.compare(0, 3, "??:") != 0; }

// The first pass measures and the second writes, so long lines are not cut. Arguments that the
// format does not use are ignored.
std::string Printed(const char* format, int index, const char* a, const char* b = "", const char* c = "") {
    int length = std::snprintf(nullptr, 0, format, index, a, b, c);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(&text[0], text.size() + 1, format, index, a, b, c);
    return text;
}

}  // namespace

std::string FormatTraceFrame(int index, const char* symbolLine, const void* address) {
    // "module(function+offset) [address]": the module's path may hold
    // blanks, brackets and parentheses of its own, so the parts are found
    // from the end of the line.
    std::string line = Clip(symbolLine, kLineMax);
    // The last bracket is taken, since the module's path may contain earlier ones.
    std::size_t open = line.rfind('[');
    std::size_t close = open == std::string::npos ? open : line.find(']', open);
    if (close == std::string::npos)
        return Printed("bt %02d: %s\n", index, symbolLine);

    std::string frameAddress = Between(line, open, close, kAddressMax);
    std::string function;
    // With the bracket at position 0 there is nothing before it, and open - 1 would wrap to the
    // largest position.
    std::size_t paren = open == 0 ? std::string::npos : line.rfind('(', open - 1);
    std::size_t plus = paren == std::string::npos ? paren : line.find('+', paren);
    // A plus sign beyond the bracket does not belong to the function, so the name is left empty.
    std::size_t endParen = plus == std::string::npos || plus > open ? std::string::npos : line.find(')', plus);
    if (endParen != std::string::npos && endParen < open)
        function = Between(line, paren, plus, kNameMax);
    // "/opt/a b(foo+0x1f) [0x4005d0]" has its parenthesis at 8, which gives the module "/opt/a b"
    // and the function "foo". Without a parenthesis, the blanks before the bracket are dropped; if
    // only blanks precede it, the position wraps to 0 and the module is empty.
    std::size_t moduleEnd = paren != std::string::npos ? paren
                            : open == 0                ? 0
                                                       : line.find_last_not_of(' ', open - 1) + 1;
    std::string module = Clip(line.substr(0, moduleEnd), kNameMax);

    std::string demangled = function.empty() ? "" : Demangle(function);
    std::string location = SourceLocation(module, ModuleAddress(address, frameAddress));
    const std::string& name = demangled.empty() ? function : demangled;

    if (KnownLocation(location))
        return Printed("bt %02d: %s [%s] [%s]\n", index, symbolLine, name.c_str(), location.c_str());
    return Printed("bt %02d: %s [%s]\n", index, symbolLine, name.c_str());
}
