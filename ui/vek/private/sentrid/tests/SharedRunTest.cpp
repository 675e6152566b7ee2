// One run for every caller that asks while it runs: callers that come
// meanwhile wait for its answer instead of running the work again; an
// answer not to be shared, or a run that raised an error, sends each
// waiting caller to ask again; with no run on, a ready answer needs none.
#include "ui/vek/private/sentrid/extension/SharedRun.h"

#include "testsupport/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// A run that holds until it is let go, and counts how often it started.
class HeldWork {
public:
    SharedRun::Answer Run(const std::string& text, bool shared) {
        ++runs;
        std::unique_lock<std::mutex> hold(mutex);
        free.wait(hold, [this] { return let; });
        if (raise)
            throw std::runtime_error("failed");
        return {text, shared};
    }
    void LetGo(bool raising = false) {
        std::lock_guard<std::mutex> hold(mutex);
        raise = raising;
        let = true;
        free.notify_all();
    }
    std::atomic<int> runs{0};

private:
    std::mutex mutex;
    std::condition_variable free;
    bool let = false;
    bool raise = false;
};

std::optional<std::string> NoneReady() { return std::nullopt; }

TEST(SharedRun, CallersDuringARunTakeItsAnswer) {
    struct Case {
        const char* what;
        bool shared;
        bool raising;
        const char* waiterGets;  // "second": it ran the work itself
    } cases[] = {
        {"a shared answer", true, false, "first"},
        {"an answer that is not shared", false, false, "second"},
        {"a run that raised an error", true, true, "second"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedRun run;
        HeldWork work;
        auto first = std::async(std::launch::async, [&] {
            try {
                return run.Join(NoneReady, [&] { return work.Run("first", c.shared); });
            } catch (const std::runtime_error&) {
                return std::string("raised");
            }
        });
        ASSERT_TRUE(Eventually([&] { return work.runs == 1; }));
        auto second = std::async(std::launch::async, [&] {
            return run.Join(NoneReady, [] { return SharedRun::Answer{"second", true}; });
        });
        ASSERT_TRUE(Eventually([&] { return run.Waiting() == 1; }));
        work.LetGo(c.raising);
        EXPECT_EQ(first.get(), c.raising ? "raised" : "first");
        EXPECT_EQ(second.get(), c.waiterGets);
        EXPECT_EQ(run.Waiting(), 0u);
        // Once the run ended, the next caller runs the work again.
        EXPECT_EQ(run.Join(NoneReady, [] { return SharedRun::Answer{"later", true}; }), "later");
    }
}

TEST(SharedRun, AReadyAnswerNeedsNoRun) {
    SharedRun run;
    int runs = 0;
    auto ready = [] { return std::optional<std::string>("ready"); };
    EXPECT_EQ(run.Join(ready,
                       [&] {
                           ++runs;
                           return SharedRun::Answer{"ran", true};
                       }),
              "ready");
    EXPECT_EQ(runs, 0);
}

}  // namespace
