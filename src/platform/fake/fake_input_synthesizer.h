#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/fake_input_permission.h"
#include "platform/input_synthesizer.h"

namespace qn {

// One call that reached the synthesizer, in the order of arrival.
struct InputCall {
    enum class Kind { click_button, press_button, release_button, press_key, release_key, press_vk, release_vk };
    Kind kind = Kind::click_button;
    MouseButton button = MouseButton::left;  // the *_button kinds
    int count = 0;                           // click_button
    std::string key_text;                    // press_key, release_key
    int vk = 0;                              // press_vk, release_vk
    bool failed = false;                     // the call threw InputError, so nothing went down or up

    bool operator==(const InputCall&) const = default;

    static InputCall click(MouseButton b, int n = 1) { return {Kind::click_button, b, n, {}, 0, false}; }
    static InputCall press(MouseButton b) { return {Kind::press_button, b, 0, {}, 0, false}; }
    static InputCall release(MouseButton b) { return {Kind::release_button, b, 0, {}, 0, false}; }
    static InputCall press_key(std::string t) { return {Kind::press_key, {}, 0, std::move(t), 0, false}; }
    static InputCall release_key(std::string t) { return {Kind::release_key, {}, 0, std::move(t), 0, false}; }
    static InputCall press_vk(int v) { return {Kind::press_vk, {}, 0, {}, v, false}; }
    static InputCall release_vk(int v) { return {Kind::release_vk, {}, 0, {}, v, false}; }
    InputCall as_failed() const {
        InputCall c = *this;
        c.failed = true;
        return c;
    }
};

std::string_view input_call_kind_text(InputCall::Kind kind);
// "press_vk(116)", "release_key(x) FAILED": readable in test failure output.
std::string to_string(const InputCall& call);
void PrintTo(const InputCall& call, std::ostream* os);  // GoogleTest picks this up

// Which calls to refuse with InputError. Every field that is set must match; an empty rule matches every call.
struct InputFailure {
    std::optional<InputCall::Kind> kind{};
    std::optional<MouseButton> button{};
    std::optional<std::string> key_text{};
    std::optional<int> vk{};
};

// Records every call as data and keeps track of what is down, like a display server would: a press of something
// already down changes nothing, a release of something that is up changes nothing. Can be told to refuse calls.
// Thread-safe: the engine's worker and the UI thread both call it, and the test reads it from a third thread.
class FakeInputSynthesizer : public InputSynthesizer {
public:
    void click_button(MouseButton button, int count) override;
    void press_button(MouseButton button) override;
    void release_button(MouseButton button) override;
    void press_key(std::string_view key_text) override;
    void release_key(std::string_view key_text) override;
    void press_vk(int vk) override;
    void release_vk(int vk) override;
    void drop_unsent() override;

    // For each drop_unsent() so far, how many calls had been recorded before it.
    std::vector<std::size_t> drops_after() const;

    // Every call so far, failed ones included (marked `failed`).
    std::vector<InputCall> calls() const;
    std::vector<InputCall> calls_of(InputCall::Kind kind) const;
    std::size_t call_count() const;
    void clear_calls();

    // Blocks until at least `count` calls have been recorded; false when `timeout` ran out first.
    bool wait_for_call_count(std::size_t count,
                             std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    // Refuse every matching call from now on, until clear_failures().
    void fail(InputFailure rule);
    void fail_kind(InputCall::Kind kind) { fail({.kind = kind}); }
    void fail_key_text(std::string key_text) { fail({.key_text = std::move(key_text)}); }
    void fail_vk(int vk) { fail({.vk = vk}); }
    void clear_failures();

    // What is down now, in the order it went down.
    std::vector<MouseButton> held_buttons() const;
    std::vector<std::string> held_key_texts() const;
    std::vector<int> held_vks() const;
    bool nothing_held() const;

    // From now on the desktop asks first: every click and press fails while `permission` is not granted (a
    // release passes: the desktop has let go), and revoking it lets go of everything held.
    void ask_first(FakeInputPermission& permission);
    InputPermission* permission() override { return permission_; }

    // Runs after each call is recorded, on the caller's thread, outside the fake's lock (it may call back in).
    // Lets a test act at an exact point of the engine's work, such as between two presses of one step.
    void set_on_call(std::function<void(const InputCall&)> hook);

private:
    void record(InputCall call);

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<InputCall> calls_;
    std::vector<std::size_t> drops_after_;
    std::vector<InputFailure> failures_;
    std::vector<MouseButton> held_buttons_;
    std::vector<std::string> held_key_texts_;
    std::vector<int> held_vks_;
    std::function<void(const InputCall&)> on_call_;
    FakeInputPermission* permission_ = nullptr;
};

}  // namespace qn
