#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Tests that need an X server skip without one; scripts/with-xvfb.sh gives them a private one.
#define QN_REQUIRE_DISPLAY()                                                   \
    do {                                                                       \
        const char* qn_display = std::getenv("DISPLAY");                       \
        if (!qn_display || !*qn_display) GTEST_SKIP() << "DISPLAY is not set"; \
    } while (false)

namespace qn::test {

// Runs a shell command (xdotool, setxkbmap, xset) and reports whether it succeeded.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs `action` and counts the auto-repeated key presses that the server delivered to windows meanwhile
// (raw events carry none); -1 when the action failed.
int count_key_repeats(const std::function<bool()>& action);

// Read on a fresh connection, so they see the server's keymap as it is now.
std::uint32_t keysym_of(unsigned keycode, int level);
unsigned keycode_of(std::uint32_t keysym);
std::vector<unsigned> keys_down();  // XQueryKeymap
unsigned pointer_buttons_down();    // XQueryPointer's button mask, as bits 1 << (button - 1)

// An Xvfb of the test's own (found with -displayfd), for tests that take the server away.
class PrivateXServer {
public:
    // Throws std::runtime_error when Xvfb does not start. `extra_args` go to Xvfb ("-extension", "XTEST").
    explicit PrivateXServer(const std::vector<std::string>& extra_args = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& display() const { return display_; }
    void stop();

private:
    int pid_ = -1;
    std::string display_;
};

}  // namespace qn::test
