// One run of a piece of work that every caller shares: a caller that comes
// while a run is on waits for that run's answer instead of starting one of
// its own, so that any number of callers cost one run.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class SharedRun {
public:
    // What a run answers; `shared` when the callers that waited for it may
    // take the answer as their own (else each asks again).
    struct Answer {
        std::string text;
        bool shared;
    };

    // Without a run on: the answer of `ready` when it has one (asked
    // outside the run's lock), else a run of `work`, which the callers that
    // come meanwhile wait for. With a run on: that run's answer, once it
    // ends. A run that raises an error ends all the same; the callers that
    // waited for it ask again.
    std::string Join(const std::function<std::optional<std::string>()>& ready, const std::function<Answer()>& work);

    // How many callers wait for the run that is on.
    unsigned Waiting();

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
    unsigned long runs = 0;  // runs ended
    unsigned waiting = 0;
    std::optional<std::string> lastAnswer;  // the last run's, when it is shared
};
