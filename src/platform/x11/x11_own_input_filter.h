#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/own_input.h"

namespace qn {

// Reads the xcb events that reach the window (the toolkit's native events) and tells those that are our
// synthesizer's: key events noted in the log, and button events that come from an XTEST device and are noted in
// the log. A button of a physical mouse is always a person's.
class X11OwnInputFilter : public OwnInputFilter {
public:
    // Queries the XInput opcode and the XTEST devices on a short connection of its own; throws PlatformError
    // when the display cannot be opened.
    explicit X11OwnInputFilter(std::shared_ptr<OwnInputLog> own_input,
                               std::optional<std::string> display_name = std::nullopt);
    // "xcb_generic_event_t" events only; anything else is not ours.
    bool is_own(std::string_view event_type, void* message) override;

private:
    void refresh_devices();

    std::shared_ptr<OwnInputLog> own_input_;
    std::optional<std::string> display_name_;
    int xi_opcode_ = -1;
    std::vector<int> xtest_ids_;
    struct SeenButton {
        std::uint32_t time = 0;
        std::uint32_t button = 0;
        bool press = false;
        bool operator==(const SeenButton&) const = default;
    };
    std::optional<SeenButton> last_button_;
    bool last_button_own_ = false;
};

}  // namespace qn
