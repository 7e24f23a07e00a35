#pragma once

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
};

}  // namespace qn
