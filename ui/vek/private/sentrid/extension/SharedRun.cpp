// One run of a piece of work for every caller that asks while it runs
// (SharedRun.h).
#include "ui/vek/private/sentrid/extension/SharedRun.h"

namespace {

// Ends the run on every way out of it: the waiting callers wake with its
// answer, or with none when it raised an error.
class RunEnd {
public:
    RunEnd(std::mutex& mutex, std::condition_variable& ended, bool& running, unsigned long& runs,
           std::optional<std::string>& lastAnswer)
        : mutex(mutex), ended(ended), running(running), runs(runs), lastAnswer(lastAnswer) {}
    ~RunEnd() {
        std::lock_guard<std::mutex> hold(mutex);
        running = false;
        ++runs;
        lastAnswer = answer;
        ended.notify_all();
    }
    RunEnd(const RunEnd&) = delete;
    RunEnd& operator=(const RunEnd&) = delete;

    std::optional<std::string> answer;

private:
    std::mutex& mutex;
    std::condition_variable& ended;
    bool& running;
    unsigned long& runs;
    std::optional<std::string>& lastAnswer;
};

}  // namespace

std::string SharedRun::Join(const std::function<std::optional<std::string>()>& ready,
                            const std::function<Answer()>& work) {
    std::unique_lock<std::mutex> hold(mutex);
    for (;;) {
        if (running) {
            unsigned long run = runs;
            ++waiting;
            ended.wait(hold, [&] { return runs != run; });
            --waiting;
            if (lastAnswer)
                return *lastAnswer;
            continue;
        }
        hold.unlock();
        if (std::optional<std::string> answer = ready())
            return *answer;
        hold.lock();
        if (!running)
            break;
    }
    running = true;
    hold.unlock();
    RunEnd end(mutex, ended, running, runs, lastAnswer);
    Answer answer = work();
    if (answer.shared)
        end.answer = answer.text;
    return answer.text;
}

unsigned SharedRun::Waiting() {
    std::lock_guard<std::mutex> hold(mutex);
    return waiting;
}
