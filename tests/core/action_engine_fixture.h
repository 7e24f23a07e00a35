#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/action_engine.h"
#include "core/app_state.h"
#include "core/engine_view.h"
#include "platform/fake/fake_platform.h"

namespace qn::testing {

using namespace std::chrono_literals;

// The window's part, with the test thread as the UI thread: what is shown goes into `log`, posted tasks wait
// in a queue until the test runs them.
class FakeEngineView : public EngineView {
public:
    void show_active() override { log.push_back("active"); }
    void show_stopped() override { log.push_back("stopped"); }
    void show_time_left(const std::string& text) override { log.push_back("time_left " + text); }
    void show_start_failed() override { log.push_back("start_failed"); }
    void show_interval_refused(const IntervalProblem& problem) override {
        static const char* const FAULTS[] = {"not_a_number", "ambiguous", "negative", "zero"};
        std::string entry = std::string("interval_refused ") + FAULTS[static_cast<int>(problem.fault)];
        if (problem.field) entry += " " + std::to_string(static_cast<int>(*problem.field));
        log.push_back(entry);
    }
    void show_stop_failed() override { log.push_back("stop_failed"); }
    void show_key_failed(const std::string& key) override { log.push_back("key_failed " + key); }
    void show_listener_lost(const std::string& reason) override { log.push_back("listener_lost " + reason); }
    void show_asking() override { log.push_back("asking"); }
    void show_refused(const std::string& detail) override {
        log.push_back(detail.empty() ? "refused" : "refused " + detail);
    }
    void show_unanswered() override { log.push_back("unanswered"); }
    void show_revoked() override { log.push_back("revoked"); }
    void show_keys_not_taken(const std::vector<std::string>& keys) override {
        std::string line = "keys_not_taken";
        for (const std::string& key : keys) line += " " + key;
        log.push_back(line);
    }
    void post_to_ui(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }

    // Runs the queued tasks in order, and any they post in turn; returns how many ran.
    std::size_t run_posted() {
        std::size_t ran = 0;
        while (auto task = next_task()) {
            task();
            ++ran;
        }
        return ran;
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    std::vector<std::string> take_log() { return std::exchange(log, {}); }

    std::vector<std::string> log;  // UI thread only

private:
    std::function<void()> next_task() {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return nullptr;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        return task;
    }

    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

// An engine on fakes. The engine is the last member, so it is shut down before the fakes go. With `asking_desktop`
// the synthesizer sends nothing until the test, as the person, has granted that permission.
class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(FakeInputPermission* asking_desktop = nullptr) : asking_desktop_(asking_desktop) {}

    static constexpr MonoTime T0 = FakeWaiter::START_TIME;

    // Starts the worker and the listener and waits until the worker idles.
    void start_worker() {
        engine.start_threads();
        ASSERT_EQ(park(), MonoTime::max()) << "an idle worker waits without a deadline";
    }
    // Waits until the worker has finished its step and waits again; returns that wait's deadline.
    MonoTime park() {
        std::optional<MonoTime> deadline = waiter.wait_for_parked();
        EXPECT_TRUE(deadline) << "the worker never came back to wait";
        std::unique_lock lock(state.state_lock, std::try_to_lock);
        EXPECT_TRUE(lock.owns_lock()) << "the worker waits holding state_lock";
        return deadline.value_or(MonoTime::max());
    }
    // Lets the clock run to the worker's deadline (plus `late`), then waits for the step to end.
    MonoTime step(MonoClock::duration late = 0ms) {
        MonoTime deadline = park();
        EXPECT_NE(deadline, MonoTime::max()) << "the worker waits for no time";
        if (deadline == MonoTime::max()) return deadline;
        waiter.advance_to(deadline + late);
        return park();
    }
    // Like a UI thread after a step: shows what the worker posted.
    MonoTime step_and_show(MonoClock::duration late = 0ms) {
        MonoTime next = step(late);
        view.run_posted();
        return next;
    }
    void use_mode(Mode mode) { state.set_current_tab(mode); }
    void set_interval(std::string h, std::string m, std::string s, std::string ms) {
        state.set_interval_h(std::move(h));
        state.set_interval_m(std::move(m));
        state.set_interval_s(std::move(s));
        state.set_interval_ms(std::move(ms));
    }
    bool clicking() const {
        std::lock_guard lock(state.state_lock);
        return state.clicking;
    }

    AppState state;
    FakeEngineView view;
    FakeInputSynthesizer synth;
    FakeKeyListener listener;
    FakeWaiter waiter;

private:
    FakeInputPermission* asking_desktop_;
    // Before the engine, which takes the permission from the synthesizer when it is made.
    bool asks_first_ = asking_desktop_ != nullptr && (synth.ask_first(*asking_desktop_), true);

protected:
    ActionEngine engine{state, view, synth, listener, waiter};
};

inline std::vector<InputCall> without_clicks(std::vector<InputCall> calls) {
    std::erase_if(calls, [](const InputCall& c) { return c.kind == InputCall::Kind::click_button; });
    return calls;
}

}  // namespace qn::testing
