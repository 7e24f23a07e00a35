#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/engine_view.h"
#include "platform/deadline_waiter.h"
#include "platform/global_key_listener.h"
#include "platform/input_permission.h"
#include "platform/input_synthesizer.h"
#include "platform/mouse_button.h"

namespace qn {

// Runs the four actions on a worker thread (a clicker's first step on the UI thread, with the start) and turns
// global key presses into starts and stops.
// Builds and runs without any widget.
//
// Posted tasks are harmless after shutdown(): each first checks a flag that it shares with the engine (so the
// flag outlives the engine) and does nothing once shutdown() has begun. The view may therefore run or drop
// pending tasks after the window closed, even after the engine is gone.
class ActionEngine {
public:
    // Holder steps, and how often the stop is posted again once a hold is over and the stop has not yet run.
    static constexpr std::chrono::milliseconds HOLD_STEP{20};
    static constexpr std::chrono::milliseconds HOLD_OVER_REPOST{100};
    // How far behind its schedule the worker may fall and still make the missed steps up.
    static constexpr std::chrono::milliseconds MAX_CATCH_UP{10};

    ActionEngine(AppState& state, EngineView& view, InputSynthesizer& synthesizer, GlobalKeyListener& listener,
                 DeadlineWaiter& waiter);
    ~ActionEngine();  // shutdown()
    ActionEngine(const ActionEngine&) = delete;
    ActionEngine& operator=(const ActionEngine&) = delete;

    // UI thread. A failure of the Mouse Holder's press (start) or release (stop) is shown through the view and
    // thrown to the caller: a failed press starts nothing, a failed release leaves the action running and the
    // button counted as held, so the next stop tries again. A caller that meant to go on after the stop (a mode,
    // language or colour switch) must not.
    // A clicker's start sends the run's first click or tap itself; the worker sends the rest at the interval.
    // A start while a clicker mode runs only shows the running state again: the clicks keep their rhythm. In a
    // holder mode it renews the hold (and Mouse Holder presses once more). In a clicker mode interval texts
    // that give no interval (a field with no number, one written the other language's way, a negative one, or no
    // time at all) refuse the start through the view, before anything else.
    // Where the desktop asks the person first (the synthesizer's permission()), a start without permission asks
    // and starts nothing yet: the run begins when the person agrees. A stop (STOPP, the stop key, the stop that
    // begins a mode switch) while the question is open takes it back.
    void start_clicking();
    void stop_clicking();
    // UI thread: the desktop's question is open.
    bool asking_permission() const { return asking_; }
    // Never throws: a failure of the start or stop it calls is ignored.
    void dispatch_hotkey(const KeyText& key);
    // UI thread. While paused, global keys start and stop nothing. The window pauses them while one of its key
    // fields has the keyboard focus: the press that assigns a new key is heard globally too, and would otherwise
    // act as that key whenever it reaches the dispatch after the assignment. The field hands the presses it did
    // not take to dispatch_field_key instead, so each press acts once and in its order.
    void set_hotkeys_paused(bool paused);
    // UI thread: after a change of the mode on screen or of one of its keys. Hands the listener the keys that
    // act now, the start and stop key of that mode (none while paused), so that their presses go to no other
    // program where the platform allows.
    void keys_changed();
    // UI thread: a press in a focused key field that the field did not take as its new key. Never throws.
    enum class FieldKey {
        capturing,      // the field was taking a key: the stop key stops, a start key waits until the field is left,
                        // so setting keys up never starts a run
        not_capturing,  // the field only had the focus: start and stop keys act as anywhere else
    };
    void dispatch_field_key(const KeyText& key, FieldKey use = FieldKey::capturing);
    // UI thread, once, as the window's last construction step: the worker, then the listener. A PlatformError of
    // the listener goes to the caller; the worker runs all the same.
    void start_threads();
    // UI thread, when the process is about to stop (a terminal stop): lets go of what a running hold holds, runs
    // `stopped` (which returns once the process continues) with the state lock held, so that no press of the
    // worker comes in between, and then takes the hold up again if it has not run out. Never throws.
    void pause_hold_while(const std::function<void()>& stopped);
    // UI thread, after the process continued from a stop during which something outside it let go of what it
    // held (the guardian, on SIGSTOP): presses again what a running hold holds, if it has not run out. Never throws.
    void take_up_hold();
    // UI thread. Releases whatever is held, then ends and joins the listener and the worker. Shows nothing (the
    // window may be half destroyed). Afterwards the engine does nothing. Idempotent; never throws.
    void shutdown();

    // Listener thread: turns the event into a KeyText and posts dispatch_hotkey. Takes no lock.
    void on_key_press(const GlobalKeyEvent& event);
    // Listener thread, when it ends by itself: posts show_listener_lost.
    void on_listener_lost(const std::string& reason);
    // Listener thread: the taken keys that another program holds. Posts show_keys_not_taken for those that still
    // act and were not told before.
    void on_keys_not_taken(const std::vector<std::string>& keys);

    MouseButton get_mouse_btn() const;  // from mouse_btn_text; caller holds state_lock or is the UI thread
    static MouseButton get_mouse_btn(std::string_view mouse_btn_text);
    // "space" 32, "return"/"enter" 13, "tab" 9, any other name of the key-name table its virtual-key code;
    // std::nullopt for an unknown name (never the A key). Keys are pressed by their name, not by this code,
    // which several keys share.
    static std::optional<int> get_vk_code(std::string_view key_name);

    // The worker's body: wait, step, until shutdown().
    void click_loop();
    // One worker step at `now` (taking state_lock); returns the deadline of the next one, MonoTime::max() for
    // none. click_loop() is made of these; tests may call it directly instead of running the worker.
    MonoTime run_step(MonoTime now);

private:
    void act_on_key(const KeyText& key, bool may_start);
    void ask_permission();
    void on_permission_answer(InputPermission::Answer answer, const std::string& detail);
    void on_permission_revoked();
    MonoTime step_locked(MonoTime now);
    void hold_step_locked(MonoTime now, MonoTime due);
    void click_step_locked();
    void key_click_step_locked();
    // The step's length; none for an interval too long to wait out.
    std::optional<MonoClock::duration> interval_locked();
    // A start that cannot begin says why in the window; true then.
    bool start_refused();
    void press_hold_button(std::unique_lock<std::mutex>& lock);
    void begin_run_locked();
    void press_held_keys_locked();
    // What pause_hold_while and take_up_hold press again.
    void take_up_hold_locked();
    // Releases every key, then every button, that is down. A failed key release is skipped; the first failed
    // button release is returned and that button stays counted as held.
    std::exception_ptr release_all_locked();
    bool hold_over_locked(MonoTime now) const;
    void post_countdown_locked(double seconds_left);
    // The first failed press of `key` in this run is shown; later ones of the same run are not.
    void note_key_failed_locked(const KeyText& key);
    void post_hold_over_stop();

    AppState& state_;
    EngineView& view_;
    InputSynthesizer& synthesizer_;
    GlobalKeyListener& listener_;
    DeadlineWaiter& waiter_;

    // Under state_lock: what is down now, in the order it went down; each start's serial number; the worker's
    // schedule (the run and mode it belongs to, and when the next step is due); the end of the worker.
    std::vector<MouseButton> pressed_buttons_;
    std::vector<KeyText> pressed_keys_;
    std::uint64_t run_serial_ = 0;
    std::uint64_t key_failure_shown_serial_ = 0;
    std::uint64_t scheduled_serial_ = 0;
    Mode scheduled_mode_ = Mode::mouse_clicker;
    MonoTime next_due_{};
    bool worker_exit_ = false;
    // The interval texts last parsed with their number style, and the step of the last that gave an interval.
    std::array<std::string, 4> interval_texts_;
    NumberStyle interval_style_ = NumberStyle::english;
    std::optional<MonoClock::duration> interval_;
    bool interval_parsed_ = false;

    // Null where the desktop asks no one.
    InputPermission* permission_ = nullptr;

    // UI thread only.
    bool asking_ = false;
    bool threads_started_ = false;
    bool shut_down_ = false;
    bool hotkeys_paused_ = false;
    std::vector<std::string> taken_keys_;
    std::vector<std::string> not_taken_told_;
    std::thread worker_;

    // Checked by every posted task before it touches the engine; shared, so it outlives the engine.
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace qn
