/*
 * Builds the backend for a machine where no input can be sent: each click, press and release ends
 * in one throw of InputError with the reason's text, while the waiter is a real one. The caller's
 * listener is used if there is one, else one that accepts start and stop and never calls back.
 */
#include "platform/condvar_waiter.h"
#include "platform/platform_backend.h"
#include "platform/platform_error.h"

namespace qn {
namespace {

class UnavailableSynthesizer : public InputSynthesizer {
public:
    explicit UnavailableSynthesizer(std::string reason) : reason_(std::move(reason)) {}
    bool sends_input() const override { return false; }
    void click_button(MouseButton, int) override { fail(); }
    void press_button(MouseButton) override { fail(); }
    void release_button(MouseButton) override { fail(); }
    void press_key(std::string_view) override { fail(); }
    void release_key(std::string_view) override { fail(); }
    void press_vk(int) override { fail(); }
    void release_vk(int) override { fail(); }

private:
    [[noreturn]] void fail() const { throw InputError(reason_); }
    std::string reason_;
};

class SilentListener : public GlobalKeyListener {
public:
    void start_listening(Callback, LostCallback) override {}
    void stop_listening() override {}
};

}  // namespace

PlatformBackend create_unavailable_backend(const PlatformError& reason, std::unique_ptr<GlobalKeyListener> listener) {
    // The synthesizer keeps only the message; the shared copy of the error keeps its text key too.
    return {std::make_unique<UnavailableSynthesizer>(reason.what()),
            listener ? std::move(listener) : std::make_unique<SilentListener>(), std::make_unique<CondVarWaiter>(),
            nullptr, std::make_shared<PlatformError>(reason)};
}

}  // namespace qn
