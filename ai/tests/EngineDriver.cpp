// Test driver: loads "./libjvri.so" from the working directory by file name
// and drives it through its four entry points, as the front end does.
//   enginedriver '<diagConfig .../>' [step ...]
// A step is a command, or one of:
//   @until TEXT COMMAND   repeats the command every 50 ms until its reply
//                         contains TEXT (at most 60 s; "TIMEOUT " + the last
//                         reply otherwise)
//   @cancelat TEXT END COMMAND
//                         repeats the command every 50 ms until its reply
//                         contains END; the first reply that contains TEXT
//                         (and not END) is answered with <diagCancel/>;
//                         TEXT and END may each be several texts split by
//                         '|', any one of which counts
//                         (at most 120 s; "TIMEOUT " + the last reply
//                         otherwise)
//   @submit COMMAND       sends the job again every 50 ms while the engine
//                         answers that another job still holds it (at most
//                         60 s): a canceled job shows its end a moment
//                         before it lets the job go
//   @touch FILE, @remove FILE, @sleep MS
//   @async COMMAND        sends the command on a thread of its own and goes
//                         on with the next step once the call has begun
//   @join                 waits for the last @async call and prints its reply
// Prints "INIT " + the InitResult, "REPLY " + each reply and "EVENT " + each
// event, one per line (line breaks inside texts are shown as "\n").
// With ENGINEDRIVER_PAUSE_DIVISOR=N in the environment, every pause that the
// engine and its components take through SleepMS lasts a N-th of its time
// (for components whose device protocol pauses for seconds: the order of
// the exchange stays, only the waits shrink). With ENGINEDRIVER_ADMINISTRATOR
// set, commands go through ExecuteForAdministrator, as the front end sends
// the administrator's.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

void PrintLine(const char* label, const char* text) {
    std::string line = text ? text : "";
    std::string shown;
    for (char c : line)
        shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    std::printf("%s %s\n", label, shown.c_str());
    std::fflush(stdout);
}

void OnEvent(const char* text) { PrintLine("EVENT", text); }

// The texts of an argument split at each '|'.
std::vector<std::string> Alternatives(const std::string& texts) {
    std::vector<std::string> split;
    for (std::string::size_type start = 0, bar;; start = bar + 1) {
        bar = texts.find('|', start);
        split.push_back(texts.substr(start, bar - start));
        if (bar == std::string::npos)
            return split;
    }
}

int pauseDivisor = 1;
void DividedPause(short ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms) / pauseDivisor);
}

template <class F>
F Entry(void* library, const char* name) {
    F function = reinterpret_cast<F>(dlsym(library, name));
    if (!function)
        std::fprintf(stderr, "missing entry point %s\n", name);
    return function;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s settings [command ...]\n", argv[0]);
        return 2;
    }
    void* engine = dlopen("./libjvri.so", RTLD_LAZY);
    if (!engine) {
        std::fprintf(stderr, "cannot load ./libjvri.so: %s\n", dlerror());
        return 1;
    }
    auto setCallback = Entry<void (*)(void (*)(const char*))>(engine, "SetCallback");
    auto initialize = Entry<char* (*)(const char*)>(engine, "Initialize");
    auto execute = Entry<char* (*)(const char*)>(engine, std::getenv("ENGINEDRIVER_ADMINISTRATOR")
                                                             ? "ExecuteForAdministrator"
                                                             : "Execute");
    auto uninitialize = Entry<void (*)()>(engine, "Uninitialize");
    if (!setCallback || !initialize || !execute || !uninitialize)
        return 1;
    if (const char* divisor = std::getenv("ENGINEDRIVER_PAUSE_DIVISOR")) {
        pauseDivisor = std::atoi(divisor);
        // SetSleepHook(SleepHook) of libjvrcommon, which the engine loads,
        // by its C++ name: this program links none of the project's
        // libraries, so that the engine loads them as the front end's does.
        auto setSleepHook = Entry<void (*)(void (*)(short))>(engine, "_Z12SetSleepHookPFvsE");
        if (pauseDivisor < 1 || !setSleepHook)
            return 1;
        setSleepHook(&DividedPause);
    }

    setCallback(&OnEvent);
    char* init = initialize(argv[1]);
    PrintLine("INIT", init);
    delete[] init;
    auto run = [&](const char* command) {
        char* text = execute(command);
        std::string reply = text ? text : "";
        delete[] text;
        return reply;
    };
    std::thread pending;
    std::string pendingReply;
    for (int i = 2; i < argc; ++i) {
        std::string step = argv[i];
        if (step == "@async" && i + 1 < argc && !pending.joinable()) {
            const char* command = argv[++i];
            std::atomic<bool> begun{false};
            pending = std::thread([&run, &pendingReply, &begun, command] {
                begun = true;
                pendingReply = run(command);
            });
            while (!begun)
                std::this_thread::yield();
        } else if (step == "@join" && pending.joinable()) {
            pending.join();
            PrintLine("REPLY", pendingReply.c_str());
        } else if (step == "@until" && i + 2 < argc) {
            std::string wanted = argv[i + 1];
            const char* command = argv[i + 2];
            i += 2;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::string reply = run(command);
            while (reply.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply = run(command);
            }
            PrintLine(reply.find(wanted) == std::string::npos ? "TIMEOUT" : "REPLY", reply.c_str());
        } else if (step == "@cancelat" && i + 3 < argc) {
            std::vector<std::string> cancelTexts = Alternatives(argv[i + 1]);
            std::vector<std::string> endTexts = Alternatives(argv[i + 2]);
            const char* command = argv[i + 3];
            i += 3;
            auto contains = [](const std::string& reply, const std::vector<std::string>& texts) {
                for (const std::string& text : texts)
                    if (reply.find(text) != std::string::npos)
                        return true;
                return false;
            };
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            bool canceled = false;
            std::string reply = run(command);
            while (!contains(reply, endTexts) && std::chrono::steady_clock::now() < end) {
                if (!canceled && contains(reply, cancelTexts)) {
                    run("<diagCancel/>");
                    canceled = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply = run(command);
            }
            PrintLine(contains(reply, endTexts) ? "REPLY" : "TIMEOUT", reply.c_str());
        } else if (step == "@submit" && i + 1 < argc) {
            const char* command = argv[++i];
            auto busy = [](const std::string& reply) {
                return reply.find("Mutex Locking Error") != std::string::npos ||
                       reply.find("The scheduler is running other tests.") != std::string::npos;
            };
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            std::string reply = run(command);
            while (busy(reply) && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                reply = run(command);
            }
            PrintLine("REPLY", reply.c_str());
        } else if (step == "@touch" && i + 1 < argc) {
            if (FILE* file = std::fopen(argv[++i], "w"))
                std::fclose(file);
        } else if (step == "@remove" && i + 1 < argc) {
            unlink(argv[++i]);
        } else if (step == "@sleep" && i + 1 < argc) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
        } else {
            PrintLine("REPLY", run(argv[i]).c_str());
        }
    }
    if (pending.joinable()) {
        pending.join();
        PrintLine("REPLY", pendingReply.c_str());
    }
    setCallback(nullptr);
    uninitialize();
    dlclose(engine);
    return 0;
}
