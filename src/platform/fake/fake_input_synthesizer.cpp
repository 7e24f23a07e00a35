/*
 * Turns every input call into an InputCall record and passes it through record(). There, under the
 * mutex, the call is refused or accepted, the lists of held items are updated and the record is
 * stored. Once the lock is gone, waiting tests are woken, the hook runs and a refused call throws
 * InputError. The queries return copies or counts taken under the same mutex, so a test may read
 * them while other threads keep calling.
 */
#include "platform/fake/fake_input_synthesizer.h"

#include <algorithm>
#include <ostream>

#include "platform/key_names.h"
#include "platform/platform_error.h"

namespace qn {
namespace {

// A field that does not belong to the call's kind makes the rule miss instead of being ignored: a
// rule with vk 0 does not match a left click, although the unused vk in that record is also 0.
bool matches(const InputFailure& rule, const InputCall& call) {
    bool is_button_call = call.kind == InputCall::Kind::click_button || call.kind == InputCall::Kind::press_button ||
                          call.kind == InputCall::Kind::release_button;
    bool is_text_call = call.kind == InputCall::Kind::press_key || call.kind == InputCall::Kind::release_key;
    bool is_vk_call = call.kind == InputCall::Kind::press_vk || call.kind == InputCall::Kind::release_vk;
    if (rule.kind && *rule.kind != call.kind) return false;
    if (rule.button && !(is_button_call && *rule.button == call.button)) return false;
    if (rule.key_text && !(is_text_call && *rule.key_text == call.key_text)) return false;
    if (rule.vk && !(is_vk_call && *rule.vk == call.vk)) return false;
    return true;
}

// Like the real backends: a key text is one character or a name of the key-name table.
bool known_key(const InputCall& call) {
    // Only calls that carry a key text can be unknown; buttons and vk numbers pass.
    if (call.kind != InputCall::Kind::press_key && call.kind != InputCall::Kind::release_key) return true;
    return utf8_length(call.key_text) == 1 || find_key_by_name(call.key_text) != nullptr;
}

template <typename T>
void put_down(std::vector<T>& held, const T& item) {
    // A repeated press adds no second entry, so one release is enough to lift the item, and the
    // list stays in the order of the presses that took effect.
    if (std::find(held.begin(), held.end(), item) == held.end()) held.push_back(item);
}

template <typename T>
void lift(std::vector<T>& held, const T& item) {
    // Erases nothing when the item is not held.
    held.erase(std::remove(held.begin(), held.end(), item), held.end());
}

std::string_view button_text(MouseButton b) {
    switch (b) {
        case MouseButton::left:
            return "left";
        case MouseButton::right:
            return "right";
        case MouseButton::middle:
            return "middle";
    }
    return "?";
}

}  // namespace

std::string_view input_call_kind_text(InputCall::Kind kind) {
    switch (kind) {
        case InputCall::Kind::click_button:
            return "click_button";
        case InputCall::Kind::press_button:
            return "press_button";
        case InputCall::Kind::release_button:
            return "release_button";
        case InputCall::Kind::press_key:
            return "press_key";
        case InputCall::Kind::release_key:
            return "release_key";
        case InputCall::Kind::press_vk:
            return "press_vk";
        case InputCall::Kind::release_vk:
            return "release_vk";
    }
    return "?";
}

// A double left click gives "click_button(left, 2)", and " FAILED" follows the bracket when it was
// refused.
std::string to_string(const InputCall& call) {
    std::string out(input_call_kind_text(call.kind));
    out += '(';
    switch (call.kind) {
        case InputCall::Kind::click_button:
            out += button_text(call.button);
            out += ", " + std::to_string(call.count);
            break;
        case InputCall::Kind::press_button:
        case InputCall::Kind::release_button:
            out += button_text(call.button);
            break;
        case InputCall::Kind::press_key:
        case InputCall::Kind::release_key:
            out += call.key_text;
            break;
        case InputCall::Kind::press_vk:
        case InputCall::Kind::release_vk:
            out += std::to_string(call.vk);
            break;
    }
    out += ')';
    if (call.failed) out += " FAILED";
    return out;
}

void PrintTo(const InputCall& call, std::ostream* os) { *os << to_string(call); }

void FakeInputSynthesizer::record(InputCall call) {
    std::function<void(const InputCall&)> hook;
    {
        std::lock_guard lock(mutex_);
        const bool release = call.kind == InputCall::Kind::release_button ||
                             call.kind == InputCall::Kind::release_key || call.kind == InputCall::Kind::release_vk;
        // Three separate grounds for refusal. A release is spared only the permission check: an
        // unknown key text or a matching rule still refuses it.
        call.failed = !known_key(call) || (permission_ && !release && !permission_->granted()) ||
                      std::any_of(failures_.begin(), failures_.end(),
                                  [&](const InputFailure& rule) { return matches(rule, call); });
        // A refused call skips this and leaves the held lists as they were, but it is still
        // recorded below.
        if (!call.failed) {
            switch (call.kind) {
                case InputCall::Kind::click_button:
                    // A click goes down and up within one call, so nothing stays held.
                    break;
                case InputCall::Kind::press_button:
                    put_down(held_buttons_, call.button);
                    break;
                case InputCall::Kind::release_button:
                    lift(held_buttons_, call.button);
                    break;
                case InputCall::Kind::press_key:
                    put_down(held_key_texts_, call.key_text);
                    break;
                case InputCall::Kind::release_key:
                    lift(held_key_texts_, call.key_text);
                    break;
                case InputCall::Kind::press_vk:
                    put_down(held_vks_, call.vk);
                    break;
                case InputCall::Kind::release_vk:
                    lift(held_vks_, call.vk);
                    break;
            }
        }
        // Stores a copy, because the hook and the error text below still need `call` once the lock
        // is gone, when another thread may be changing calls_.
        calls_.push_back(call);
        // Copied under the lock and run after it, so the hook may call back into this object
        // without locking mutex_ twice, and set_on_call() may replace it meanwhile.
        hook = on_call_;
    }
    recorded_.notify_all();
    if (hook) hook(call);
    // Thrown last, so the record, the waiting tests and the hook all get a failed call before its
    // caller sees the exception.
    if (call.failed) throw InputError("refused by the test: " + to_string(call));
}

void FakeInputSynthesizer::ask_first(FakeInputPermission& permission) {
    // The closure keeps `this` and permission_ keeps a plain pointer, so each object must live as
    // long as the other may use it. revoke() clears the grant before it runs this: a press that
    // still saw the grant finishes under the lock and is cleared here, and a later one is refused.
    // No release calls are recorded for what is let go.
    permission.set_let_go([this] {
        std::lock_guard lock(mutex_);
        held_buttons_.clear();
        held_key_texts_.clear();
        held_vks_.clear();
    });
    std::lock_guard lock(mutex_);
    permission_ = &permission;
}

void FakeInputSynthesizer::click_button(MouseButton button, int count) { record(InputCall::click(button, count)); }
void FakeInputSynthesizer::press_button(MouseButton button) { record(InputCall::press(button)); }
void FakeInputSynthesizer::release_button(MouseButton button) { record(InputCall::release(button)); }
void FakeInputSynthesizer::press_key(std::string_view key_text) { record(InputCall::press_key(std::string(key_text))); }
void FakeInputSynthesizer::release_key(std::string_view key_text) {
    record(InputCall::release_key(std::string(key_text)));
}
void FakeInputSynthesizer::press_vk(int vk) { record(InputCall::press_vk(vk)); }
void FakeInputSynthesizer::release_vk(int vk) { record(InputCall::release_vk(vk)); }

std::vector<InputCall> FakeInputSynthesizer::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<InputCall> FakeInputSynthesizer::calls_of(InputCall::Kind kind) const {
    std::lock_guard lock(mutex_);
    std::vector<InputCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const InputCall& c) { return c.kind == kind; });
    return out;
}

std::size_t FakeInputSynthesizer::call_count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
}

void FakeInputSynthesizer::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    // These numbers count entries of calls_, so they lose their meaning once it is emptied. What
    // is held stays held.
    drops_after_.clear();
}

void FakeInputSynthesizer::drop_unsent() {
    std::lock_guard lock(mutex_);
    // A drop after two recorded calls stores 2, which places it between calls()[1] and calls()[2].
    drops_after_.push_back(calls_.size());
}

std::vector<std::size_t> FakeInputSynthesizer::drops_after() const {
    std::lock_guard lock(mutex_);
    return drops_after_;
}

bool FakeInputSynthesizer::wait_for_call_count(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so a count already reached returns at once. Failed
    // calls count too, and clear_calls() starts the count again from 0.
    return recorded_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

void FakeInputSynthesizer::fail(InputFailure rule) {
    std::lock_guard lock(mutex_);
    // Rules add up, and a call is refused as soon as one of them matches.
    failures_.push_back(std::move(rule));
}

void FakeInputSynthesizer::clear_failures() {
    std::lock_guard lock(mutex_);
    failures_.clear();
}

std::vector<MouseButton> FakeInputSynthesizer::held_buttons() const {
    std::lock_guard lock(mutex_);
    return held_buttons_;
}

std::vector<std::string> FakeInputSynthesizer::held_key_texts() const {
    std::lock_guard lock(mutex_);
    return held_key_texts_;
}

std::vector<int> FakeInputSynthesizer::held_vks() const {
    std::lock_guard lock(mutex_);
    return held_vks_;
}

bool FakeInputSynthesizer::nothing_held() const {
    std::lock_guard lock(mutex_);
    // Looks at all three lists under one lock, so the answer holds for a single moment, which
    // three separate queries could not promise.
    return held_buttons_.empty() && held_key_texts_.empty() && held_vks_.empty();
}

void FakeInputSynthesizer::set_on_call(std::function<void(const InputCall&)> hook) {
    std::lock_guard lock(mutex_);
    // A call that has already copied the old hook may still run it after this returns.
    on_call_ = std::move(hook);
}

}  // namespace qn
