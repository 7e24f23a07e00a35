/*
 * Plays a listener whose callbacks run on whichever thread calls emit(), report_not_taken() or
 * lose(). callback_mutex_ is held for the whole of a callback and mutex_ only while fields are
 * touched, always in that order. A callback may therefore use the queries, but must not start,
 * stop or emit, since those take callback_mutex_ again.
 */
#include "platform/fake/fake_key_listener.h"

#include "platform/platform_error.h"

namespace qn {

void FakeKeyListener::start_listening(Callback callback, LostCallback on_lost) {
    std::scoped_lock lock(callback_mutex_, mutex_);
    ++start_count_;
    // A planned failure is used up by one start, which still counts in start_count_ and leaves the
    // callbacks and listening_ unchanged.
    if (start_failure_) {
        std::string reason = std::move(*start_failure_);
        start_failure_.reset();
        throw PlatformError(reason);
    }
    callback_ = std::move(callback);
    on_lost_ = std::move(on_lost);
    listening_ = true;
}

void FakeKeyListener::stop_listening() {
    // Taking callback_mutex_ waits for a callback in progress. on_not_taken_ is not cleared here,
    // so it carries over to the next start.
    std::scoped_lock lock(callback_mutex_, mutex_);
    ++stop_count_;
    listening_ = false;
    callback_ = nullptr;
    on_lost_ = nullptr;
}

void FakeKeyListener::between_steps(std::chrono::steady_clock::time_point /*now*/,
                                    std::chrono::steady_clock::duration until_next) {
    std::lock_guard lock(mutex_);
    steps_told_.push_back(until_next);
}

std::vector<std::chrono::steady_clock::duration> FakeKeyListener::steps_told() const {
    std::lock_guard lock(mutex_);
    return steps_told_;
}

bool FakeKeyListener::lose(const std::string& reason) {
    std::lock_guard callback_lock(callback_mutex_);
    LostCallback on_lost;
    {
        std::lock_guard lock(mutex_);
        if (!listening_) return false;
        listening_ = false;
        callback_ = nullptr;
        // Moved out and called after mutex_ is released, so the callback can ask listening() and
        // already gets false.
        on_lost = std::move(on_lost_);
    }
    if (on_lost) on_lost(reason);
    return true;
}

bool FakeKeyListener::emit(const GlobalKeyEvent& event) {
    return call_while_listening(&FakeKeyListener::callback_, event);
}

bool FakeKeyListener::emit_special(std::string name) {
    GlobalKeyEvent event;
    event.kind = GlobalKeyEvent::Kind::special;
    event.name = std::move(name);
    return emit(event);
}

bool FakeKeyListener::emit_character(std::string character) {
    GlobalKeyEvent event;
    event.kind = GlobalKeyEvent::Kind::character;
    event.character = std::move(character);
    return emit(event);
}

bool FakeKeyListener::listening() const {
    std::lock_guard lock(mutex_);
    return listening_;
}

std::size_t FakeKeyListener::start_count() const {
    std::lock_guard lock(mutex_);
    return start_count_;
}

std::size_t FakeKeyListener::stop_count() const {
    std::lock_guard lock(mutex_);
    return stop_count_;
}

void FakeKeyListener::fail_next_start(std::string reason) {
    std::lock_guard lock(mutex_);
    start_failure_ = std::move(reason);
}

void FakeKeyListener::take_keys(const std::vector<std::string>& key_texts) {
    std::lock_guard lock(mutex_);
    taken_keys_ = key_texts;
}

std::vector<std::string> FakeKeyListener::taken_keys() const {
    std::lock_guard lock(mutex_);
    return taken_keys_;
}

void FakeKeyListener::on_keys_not_taken(const NotTakenCallback& callback) {
    std::lock_guard lock(mutex_);
    on_not_taken_ = callback;
}

bool FakeKeyListener::report_not_taken(const std::vector<std::string>& key_texts) {
    return call_while_listening(&FakeKeyListener::on_not_taken_, key_texts);
}

}  // namespace qn
