#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/own_input.h"

namespace qn {

// Reads the xcb events that reach the window (the toolkit's native events) and tells those that are our
// synthesizer's: key events noted in the log, and button events that come from an XTEST device and are noted in
// the log. A button of a physical mouse is always a person's. Where the server's clock is ours (a local server),
// a record matches only an event the server stamped soon after our send, and the clicks sent before the pointer
// entered the window are forgotten then (they went elsewhere): so a record whose event never came cannot take a
// person's later one.
class X11OwnInputFilter : public OwnInputFilter {
public:
    // Queries the XInput opcode and the XTEST devices on a short connection of its own; throws PlatformError
    // when the display cannot be opened.
    explicit X11OwnInputFilter(std::shared_ptr<OwnInputLog> own_input,
                               std::optional<std::string> display_name = std::nullopt);
    // "xcb_generic_event_t" events only; anything else is not ours.
    bool is_own(std::string_view event_type, void* message) override;

private:
    // How long after our send the server may stamp a click of ours, also on a machine so loaded that the server
    // takes our requests late.
    static constexpr std::uint32_t BUTTON_NEAR_MS = 5000;
    void refresh_devices();
    void pointer_entered(std::uint32_t time);
    bool take(OwnInputLog::Kind kind, std::uint32_t code, bool down, std::uint32_t time);

    std::shared_ptr<OwnInputLog> own_input_;
    std::optional<std::string> display_name_;
    int xi_opcode_ = -1;
    std::vector<int> xtest_ids_;
    bool server_clock_ = false;
    struct SeenButton {
        std::uint32_t time = 0;
        std::uint32_t button = 0;
        bool press = false;
        bool slave = false;
        bool operator==(const SeenButton&) const = default;
    };
    // Button events met once, with the answer they got, until their other copy comes. While a window manager
    // holds clicks back, a fast clicker's slave copies run far ahead of their master copies (seconds, at 1 ms and a
    // busy window manager), so they are kept by the server's time: a copy whose other copy never came (a window
    // that selects only one device) goes once SEEN_KEEP_MS of server time have passed since.
    static constexpr std::uint32_t SEEN_KEEP_MS = 30000;
    std::deque<std::pair<SeenButton, bool>> seen_buttons_;
    std::set<std::uint32_t> own_keys_down_;  // keys whose last press was ours, until a release
};

}  // namespace qn
