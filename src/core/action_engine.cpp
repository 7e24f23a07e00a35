#include "core/action_engine.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "core/key_text.h"
#include "core/time_values.h"
#include "platform/key_names.h"
#include "platform/platform_error.h"
#include "text/locales.h"

namespace qn {
namespace {

using std::chrono::duration;
using Duration = MonoClock::duration;

// Beyond about a century the clock's range is in danger; such an interval waits for the stop instead.
constexpr double LONGEST_WAIT_SECONDS = 3.0e9;

std::optional<Duration> to_duration(double seconds) {
    if (!(seconds < LONGEST_WAIT_SECONDS)) return std::nullopt;  // also +inf
    return std::chrono::round<Duration>(duration<double>(std::max(seconds, 0.0)));
}

double to_seconds(MonoTime t) { return duration<double>(t.time_since_epoch()).count(); }
MonoTime from_seconds(double seconds) { return MonoTime{std::chrono::round<Duration>(duration<double>(seconds))}; }

// The next deadline counts from the one just served, so the time the step itself took adds no delay and the
// rhythm does not drift. A worker that woke a little late (a busy machine) makes the missed steps up back to
// back, so the rate holds; after a longer stall (a suspended machine, a debugger) they are dropped and the
// rhythm starts again from now, so no burst is ever longer than MAX_CATCH_UP.
MonoTime next_deadline(MonoTime due, MonoTime now, std::optional<Duration> step) {
    if (!step) return MonoTime::max();
    MonoTime next = due + *step;
    return now - next <= ActionEngine::MAX_CATCH_UP ? next : now + *step;
}

template <typename T>
void note_down(std::vector<T>& pressed, const T& item) {
    if (std::find(pressed.begin(), pressed.end(), item) == pressed.end()) pressed.push_back(item);
}

}  // namespace

ActionEngine::ActionEngine(AppState& state, EngineView& view, InputSynthesizer& synthesizer,
                           GlobalKeyListener& listener, DeadlineWaiter& waiter)
    : state_(state),
      view_(view),
      synthesizer_(synthesizer),
      listener_(listener),
      waiter_(waiter),
      permission_(synthesizer.permission()) {
    if (permission_) {
        permission_->on_revoked([this, open = open_] {
            if (open->load()) on_permission_revoked();
        });
    }
}

ActionEngine::~ActionEngine() { shutdown(); }

MouseButton ActionEngine::get_mouse_btn(std::string_view mouse_btn_text) {
    if (mouse_btn_text == "Links" || mouse_btn_text == "Left") return MouseButton::left;
    if (mouse_btn_text == "Rechts" || mouse_btn_text == "Right") return MouseButton::right;
    return MouseButton::middle;
}

MouseButton ActionEngine::get_mouse_btn() const { return get_mouse_btn(state_.mouse_btn_text); }

std::optional<int> ActionEngine::get_vk_code(std::string_view key_name) {
    // The shared table also carries "space" 32, "return" 13 (with its alias "enter") and "tab" 9.
    const KeyName* key = find_key_by_name(key_name);
    if (key == nullptr) return std::nullopt;
    return key->vk;
}

void ActionEngine::start_clicking() {
    if (shut_down_ || start_refused()) return;
    if (permission_ && !permission_->granted()) {
        ask_permission();
        return;
    }
    {
        std::unique_lock lock(state_.state_lock);
        if (state_.current_tab == Mode::mouse_holder) press_hold_button(lock);
        begin_run_locked();
        // A clicker's first click goes out here rather than after the worker has woken: waking a thread that
        // sleeps on another core may take half a millisecond. The worker's rhythm counts from this step.
        if (!is_holder(state_.current_tab)) step_locked(waiter_.now());
    }
    // A new run begins now, not when the worker's current wait would have ended.
    waiter_.wake();
    view_.show_active();
}

bool ActionEngine::start_refused() {
    if (!synthesizer_.sends_input()) {
        // A run that could not click once would only show as active.
        view_.show_no_input();
        return true;
    }
    if (is_holder(state_.current_tab)) return false;  // a holder's start renews its hold
    // Clicks at a rate nobody typed would be a failure shown as success; the person is told which field.
    if (const auto problem = state_.interval_problem()) {
        view_.show_interval_refused(*problem);
        return true;
    }
    if (state_.clicking) {
        view_.show_active();
        return true;
    }
    return false;
}

// The press comes first: a start whose button did not go down is no start, so nothing runs and nothing counts
// down (an action that already ran goes on as it was).
void ActionEngine::press_hold_button(std::unique_lock<std::mutex>& lock) {
    const MouseButton button = get_mouse_btn();
    try {
        synthesizer_.press_button(button);
    } catch (...) {
        lock.unlock();
        view_.show_start_failed();
        throw;
    }
    note_down(pressed_buttons_, button);
}

// One hold of the lock: the worker never sees the flag with the end of an earlier hold.
void ActionEngine::begin_run_locked() {
    if (is_holder(state_.current_tab)) {
        state_.hold_end_time = to_seconds(waiter_.now()) + state_.hold_duration;
    } else {
        interval_locked();  // read while every field holds a number, so the run has its rate from the start
    }
    state_.clicking = true;
    ++run_serial_;
}

void ActionEngine::stop_clicking() {
    if (asking_) {
        // The person changed their mind before the desktop's question was answered.
        asking_ = false;
        permission_->withdraw();
        view_.show_stopped();
    }
    if (!state_.clicking) return;
    {
        // Held from before the first release until the flag is down, so no press of the worker comes after it.
        std::unique_lock lock(state_.state_lock);
        // Clicks still on their way would come after the stop.
        synthesizer_.drop_unsent();
        if (std::exception_ptr failure = release_all_locked()) {
            // Still running, the button still counted as held: the next stop releases it again.
            lock.unlock();
            view_.show_stop_failed();
            std::rethrow_exception(failure);
        }
        state_.clicking = false;
    }
    waiter_.wake();
    view_.show_stopped();
}

void ActionEngine::ask_permission() {
    if (!asking_) {
        try {
            permission_->ask([this, open = open_](InputPermission::Answer answer, const std::string& detail) {
                if (open->load()) on_permission_answer(answer, detail);
            });
        } catch (const std::exception& e) {
            view_.show_refused(e.what());
            throw;
        }
        asking_ = true;
    }
    view_.show_asking();
}

void ActionEngine::on_permission_answer(InputPermission::Answer answer, const std::string& detail) {
    if (!asking_) return;  // taken back meanwhile
    asking_ = false;
    switch (answer) {
        case InputPermission::Answer::granted:
            try {
                start_clicking();
            } catch (...) {
                // The start has shown why.
            }
            return;
        case InputPermission::Answer::refused:
            view_.show_refused({});
            return;
        case InputPermission::Answer::failed:
            view_.show_refused(detail.empty() ? std::string("no answer") : detail);
            return;
        case InputPermission::Answer::unanswered:
            view_.show_unanswered();
            return;
    }
}

void ActionEngine::on_permission_revoked() {
    try {
        // The desktop has let go of everything with the permission, so the releases cannot fail for want of it.
        stop_clicking();
    } catch (...) {
        // A release that failed otherwise leaves the run as the stop left it; the next stop tries again.
    }
    view_.show_revoked();
}

// Here and in the steps, any exception of a synthesizer call counts as that one call failing, not only an
// InputError: whatever a backend throws must not leave the other keys down or the stop half done.
std::exception_ptr ActionEngine::release_all_locked() {
    for (const KeyText& key : pressed_keys_) {
        try {
            synthesizer_.release_key(key);
        } catch (...) {
            // skipped; the other keys still go up
        }
    }
    pressed_keys_.clear();

    std::exception_ptr failure;
    std::vector<MouseButton> still_down;
    for (MouseButton button : pressed_buttons_) {
        try {
            synthesizer_.release_button(button);
        } catch (...) {
            still_down.push_back(button);
            if (!failure) failure = std::current_exception();
        }
    }
    pressed_buttons_ = std::move(still_down);
    return failure;
}

void ActionEngine::pause_hold_while(const std::function<void()>& stopped) {
    std::unique_lock lock(state_.state_lock);
    const bool holding = state_.clicking && is_holder(state_.current_tab);
    if (holding) {
        synthesizer_.drop_unsent();
        // A release that fails leaves its button counted as held; the take-up below finds it still down.
        static_cast<void>(release_all_locked());
    }
    stopped();
    if (holding) take_up_hold_locked();
}

void ActionEngine::take_up_hold() {
    std::unique_lock lock(state_.state_lock);
    if (!state_.clicking || !is_holder(state_.current_tab)) return;
    // The held keys go down again with every step anyway. The button the engine and the synthesizer count as down
    // is up on the system: let go in their books first (the system ignores the release of what is up), then press
    // again.
    if (state_.current_tab == Mode::mouse_holder) static_cast<void>(release_all_locked());
    take_up_hold_locked();
}

void ActionEngine::take_up_hold_locked() {
    // A hold that ran out meanwhile ends through the worker's next step, as it would have.
    if (to_seconds(waiter_.now()) >= state_.hold_end_time) return;
    if (state_.current_tab == Mode::key_holder) {
        press_held_keys_locked();
        return;
    }
    const MouseButton button = get_mouse_btn();
    try {
        synthesizer_.press_button(button);
        note_down(pressed_buttons_, button);
    } catch (...) {
        // Not down again: the run goes on, and its stop releases nothing that is not down.
    }
}

void ActionEngine::set_hotkeys_paused(bool paused) {
    hotkeys_paused_ = paused;
    keys_changed();
}

void ActionEngine::keys_changed() {
    if (shut_down_) return;
    // While a key field has the focus, its keys are for the field: none may be kept from it.
    std::vector<std::string> taken;
    if (!hotkeys_paused_) {
        // A key that the mode itself sends stays free: taken, the program's own presses of it would go nowhere.
        const auto sent = [&](const KeyText& key) {
            if (state_.current_tab == Mode::key_clicker) return key_lower(state_.target_key) == key;
            if (state_.current_tab == Mode::key_holder) {
                return std::any_of(state_.holder_keys.begin(), state_.holder_keys.end(),
                                   [&](const KeyText& held) { return key_lower(held) == key; });
            }
            return false;
        };
        for (const KeyText& key : state_.hotkeys.at(mode_index(state_.current_tab))) {
            if (!key.empty() && !sent(key)) taken.push_back(key);
        }
    }
    if (taken == taken_keys_) return;
    try {
        listener_.take_keys(taken);
        taken_keys_ = std::move(taken);
    } catch (...) {
        // The keys then also reach the focused program, as before.
    }
}

void ActionEngine::dispatch_hotkey(const KeyText& key) {
    if (hotkeys_paused_) return;
    act_on_key(key, true);
}

void ActionEngine::dispatch_field_key(const KeyText& key, FieldKey use) {
    act_on_key(key, use == FieldKey::not_capturing);
}

void ActionEngine::act_on_key(const KeyText& key, bool may_start) {
    try {
        if (shut_down_) return;
        const HotkeyPair& keys = state_.hotkeys.at(mode_index(state_.current_tab));
        const KeyText& start_key = keys[START_KEY];
        const KeyText& stop_key = keys[STOP_KEY];
        if (may_start && !start_key.empty() && start_key == key && !state_.clicking) {
            start_clicking();
        } else if (!stop_key.empty() && stop_key == key && (state_.clicking || asking_)) {
            stop_clicking();
        }
    } catch (...) {
        // A hotkey has no one to report to; the UI thread goes on.
    }
}

void ActionEngine::on_key_press(const GlobalKeyEvent& event) {
    try {
        const std::string& text = event.kind == GlobalKeyEvent::Kind::character ? event.character : event.name;
        if (text.empty()) return;
        view_.post_to_ui([this, open = open_, key = key_lower(text)] {
            if (open->load()) dispatch_hotkey(key);
        });
    } catch (...) {
        // The key press is lost; the listener must go on.
    }
}

void ActionEngine::on_listener_lost(const std::string& reason) {
    try {
        view_.post_to_ui([this, open = open_, reason] {
            if (open->load()) view_.show_listener_lost(reason);
        });
    } catch (...) {
        // Nothing is left to say it with.
    }
}

void ActionEngine::on_keys_not_taken(const std::vector<std::string>& keys) {
    try {
        view_.post_to_ui([this, open = open_, keys] {
            if (!open->load()) return;
            // A key that another program holds stays so at every later grab: one word about it is enough.
            std::vector<std::string> news;
            for (const std::string& key : keys) {
                const bool acts = std::find(taken_keys_.begin(), taken_keys_.end(), key) != taken_keys_.end();
                if (acts && std::find(not_taken_told_.begin(), not_taken_told_.end(), key) == not_taken_told_.end()) {
                    news.push_back(key);
                }
            }
            if (news.empty()) return;
            not_taken_told_.insert(not_taken_told_.end(), news.begin(), news.end());
            view_.show_keys_not_taken(news);
        });
    } catch (...) {
        // The notice is lost; the keys still act.
    }
}

void ActionEngine::start_threads() {
    if (threads_started_ || shut_down_) return;
    threads_started_ = true;
    worker_ = std::thread([this] { click_loop(); });
    listener_.on_keys_not_taken([this](const std::vector<std::string>& keys) { on_keys_not_taken(keys); });
    listener_.start_listening([this](const GlobalKeyEvent& event) { on_key_press(event); },
                              [this](const std::string& reason) { on_listener_lost(reason); });
}

void ActionEngine::shutdown() {
    if (shut_down_) return;
    shut_down_ = true;
    open_->store(false);
    if (permission_) {
        try {
            if (asking_) permission_->withdraw();
            permission_->on_revoked(nullptr);
        } catch (...) {
            // closing anyway
        }
        asking_ = false;
    }
    {
        std::lock_guard lock(state_.state_lock);
        synthesizer_.drop_unsent();
        release_all_locked();  // nothing left to report a failure to
        state_.clicking = false;
        worker_exit_ = true;
    }
    waiter_.wake();
    try {
        listener_.stop_listening();
    } catch (...) {
        // closing anyway
    }
    if (worker_.joinable()) worker_.join();
}

void ActionEngine::click_loop() {
    std::unique_lock lock(state_.state_lock);
    while (!worker_exit_) {
        // Read under the lock, before the step looks at the state: a start or stop after this point makes the
        // wait below return at once, so no wake is lost.
        std::uint64_t seen = waiter_.generation();
        const MonoTime now = waiter_.now();
        MonoTime deadline;
        try {
            deadline = step_locked(now);
        } catch (...) {
            // The worker must outlive any failure; try again a little later rather than spin.
            deadline = now + HOLD_OVER_REPOST;
        }
        lock.unlock();
        try {
            listener_.between_steps(now, deadline == MonoTime::max() ? MonoClock::duration::max() : deadline - now);
        } catch (...) {
            // The listener reads by itself again.
        }
        waiter_.wait_until(deadline, seen);
        lock.lock();
    }
}

MonoTime ActionEngine::run_step(MonoTime now) {
    std::lock_guard lock(state_.state_lock);
    return step_locked(now);
}

MonoTime ActionEngine::step_locked(MonoTime now) {
    if (!state_.clicking) return MonoTime::max();  // idle: no polling, a start wakes the worker
    if (scheduled_serial_ != run_serial_ || scheduled_mode_ != state_.current_tab) {
        scheduled_serial_ = run_serial_;
        scheduled_mode_ = state_.current_tab;
        next_due_ = now;
    }
    if (now < next_due_) return next_due_;  // woken early, nothing is due yet
    MonoTime due = next_due_;
    switch (state_.current_tab) {
        case Mode::mouse_clicker:
            click_step_locked();
            next_due_ = next_deadline(due, now, interval_locked());
            break;
        case Mode::key_clicker:
            key_click_step_locked();
            next_due_ = next_deadline(due, now, interval_locked());
            break;
        case Mode::mouse_holder:
        case Mode::key_holder:
            hold_step_locked(now, due);
            break;
    }
    return next_due_;
}

// Parsing the four texts costs more than a whole step at 0.1 ms, so they are parsed again only when one changed.
// While the texts give no interval (the person is typing in a field) the run keeps the interval it had.
std::optional<MonoClock::duration> ActionEngine::interval_locked() {
    const std::array<const std::string*, 4> texts{&state_.interval_h, &state_.interval_m, &state_.interval_s,
                                                  &state_.interval_ms};
    const NumberStyle style = state_.number_style();
    bool same = interval_parsed_ && style == interval_style_;
    for (std::size_t i = 0; same && i < texts.size(); ++i) same = *texts[i] == interval_texts_[i];
    if (!same) {
        // Without any interval yet (no start lets that happen) no further step comes: never a rate of our own.
        if (const auto seconds = state_.get_interval()) {
            interval_ = to_duration(*seconds);
        } else if (!interval_parsed_) {
            interval_ = std::nullopt;
        }
        for (std::size_t i = 0; i < texts.size(); ++i) interval_texts_[i] = *texts[i];
        interval_style_ = style;
        interval_parsed_ = true;
    }
    return interval_;
}

void ActionEngine::click_step_locked() {
    try {
        synthesizer_.click_button(get_mouse_btn(), 1);
    } catch (...) {
        // skipped like a failed key; the next click comes at the next interval
    }
}

void ActionEngine::key_click_step_locked() {
    const KeyText key = state_.target_key;  // one text for press and release
    try {
        synthesizer_.tap_key(key);
    } catch (const KeyLeftDown&) {
        note_down(pressed_keys_, key);  // the stop lets go of it
    } catch (...) {
        // A failed press leaves out the release; nothing is down. The run goes on: the key may come back (a
        // keymap that is being loaded), but the person learns that it does not type now.
        note_key_failed_locked(key);
    }
}

void ActionEngine::note_key_failed_locked(const KeyText& key) {
    if (key_failure_shown_serial_ == run_serial_) return;
    key_failure_shown_serial_ = run_serial_;
    view_.post_to_ui([this, open = open_, serial = run_serial_, key] {
        if (open->load() && state_.clicking && run_serial_ == serial) view_.show_key_failed(key);
    });
}

void ActionEngine::hold_step_locked(MonoTime now, MonoTime due) {
    MonoTime hold_end = from_seconds(state_.hold_end_time);
    if (now >= hold_end) {
        post_countdown_locked(0.0);
        post_hold_over_stop();
        next_due_ = now + HOLD_OVER_REPOST;
        return;
    }
    post_countdown_locked(duration<double>(hold_end - now).count());
    if (state_.current_tab == Mode::key_holder) press_held_keys_locked();
    // The last step lands on the end itself, so the hold is not stretched by up to one step.
    next_due_ = std::min(next_deadline(due, now, HOLD_STEP), hold_end);
}

// Named keys go by their name too, not by a virtual-key code: several keys share one code (keypad Enter and
// Return, the keypad's and the main block's arrows, AltGr and right Alt), and the code would press the first.
void ActionEngine::press_held_keys_locked() {
    for (const KeyText& text : state_.holder_keys) {
        try {
            synthesizer_.press_key(text);
            note_down(pressed_keys_, text);
        } catch (...) {
            // skipped in this step; the other keys are pressed
            note_key_failed_locked(text);
        }
    }
}

void ActionEngine::post_countdown_locked(double seconds_left) {
    std::string text = fill(tr(state_.current_lang, "time_left"), {{"time", format_time_str(seconds_left)}});
    view_.post_to_ui([this, open = open_, serial = run_serial_, text = std::move(text)] {
        // A countdown of an earlier run, or one that arrives after the stop, is dropped.
        if (open->load() && state_.clicking && run_serial_ == serial) view_.show_time_left(text);
    });
}

bool ActionEngine::hold_over_locked(MonoTime now) const {
    return state_.clicking && is_holder(state_.current_tab) && now >= from_seconds(state_.hold_end_time);
}

void ActionEngine::post_hold_over_stop() {
    view_.post_to_ui([this, open = open_] {
        if (!open->load()) return;
        {
            // A START after the hold ended has renewed the end; that newer run must go on.
            std::lock_guard lock(state_.state_lock);
            if (!hold_over_locked(waiter_.now())) return;
        }
        try {
            stop_clicking();
        } catch (...) {
            // A failed release leaves the action running; the worker posts the stop again.
        }
    });
}

}  // namespace qn
