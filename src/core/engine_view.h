#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/time_values.h"

namespace qn {

// What the engine shows, carried out by the window. All but post_to_ui run on the UI thread only;
// post_to_ui may be called from any thread, never blocks, and runs tasks on the UI thread in order.
class EngineView {
public:
    virtual ~EngineView() = default;
    virtual void show_active() = 0;
    virtual void show_stopped() = 0;
    virtual void show_time_left(const std::string& text) = 0;
    // A start whose press did not go through: nothing runs (or the earlier run goes on unchanged).
    virtual void show_start_failed() = 0;
    // A clicker's start refused because the interval texts give no interval: nothing starts, a run already going
    // keeps the interval it had.
    virtual void show_interval_refused(const IntervalProblem& problem) = 0;
    // A stop whose release did not go through: the action still runs and the next stop tries again.
    virtual void show_stop_failed() = 0;
    // A run's key step could not press `key` (a key text): the run goes on, and says so once.
    virtual void show_key_failed(const std::string& key) = 0;
    // The global key listener ended by itself; `reason` is for the user. START and STOPP still work.
    virtual void show_listener_lost(const std::string& reason) = 0;
    // A start where the synthesizer can send nothing: nothing runs, and the user learns why.
    virtual void show_no_input() {}
    // A start on a desktop that asks the person first: its question is open, and the run begins once they agree.
    virtual void show_asking() {}
    // The question ended without permission: `detail` empty when the person cancelled it, else why it could not be
    // asked. Nothing runs; the next start asks again.
    virtual void show_refused(const std::string& detail) { (void)detail; }
    // The desktop did not answer its question in time: the question is taken back, nothing runs, and the next
    // start asks again.
    virtual void show_unanswered() {}
    // The person took the permission back at the desktop: the run, if any, has stopped and nothing is held; the
    // next start asks again.
    virtual void show_revoked() {}
    // Start or stop keys (key texts) that another program holds, so that they also reach the focused program;
    // each is told once per run of the program.
    virtual void show_keys_not_taken(const std::vector<std::string>& keys) { (void)keys; }
    virtual void post_to_ui(std::function<void()> task) = 0;
};

}  // namespace qn
