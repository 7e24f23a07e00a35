#pragma once

#include <cstdint>
#include <memory>

#include "platform/wayland/wayland_seat_synthesizer.h"

struct org_kde_kwin_fake_input;

namespace qn {

// Synthetic input on KDE Plasma through KWin's fake input, one device that KWin makes when the interface is
// bound: bound once here, since a client sets up its pointer and keyboard only when the seat's first device
// appears, and input sent meanwhile is lost. Keys go as evdev codes, looked up in the seat's layout; KWin derives
// the modifier state from them itself. Clicks go where the pointer is. Remembers what it holds down and releases
// it when destroyed.
class KWinInputSynthesizer : public WaylandSeatSynthesizer {
public:
    // Throws PlatformError when there is no compositor or it offers no fake input.
    explicit KWinInputSynthesizer(const char* display_name = nullptr);
    // On a client whose compositor fits(); throws PlatformError when it refuses the device.
    explicit KWinInputSynthesizer(std::unique_ptr<WaylandClient> connection,
                                  std::shared_ptr<OwnInputLog> own_input = nullptr);
    ~KWinInputSynthesizer() override;
    KWinInputSynthesizer(const KWinInputSynthesizer&) = delete;
    KWinInputSynthesizer& operator=(const KWinInputSynthesizer&) = delete;

    // The compositor offers fake input with keys (version 4, Plasma 5.20 and later). KWin offers it only to
    // programs whose desktop entry asks for it.
    static bool fits(const WaylandClient& client);
    // Fake input carries no time: KWin stamps each event with the wall clock when it takes it from us, where a
    // person's device events carry the steady clock's time.
    ToolkitOwnInputFilter::Match own_input_match() const override { return ToolkitOwnInputFilter::Match::nearby; }

private:
    std::uint32_t event_time() const override { return OwnInputLog::wall_ms(); }
    void send_device_key(std::uint32_t keycode, bool down, std::uint32_t time) override;
    void send_device_button(std::uint32_t button, bool down, std::uint32_t time) override;

    org_kde_kwin_fake_input* fake_input_ = nullptr;
};

}  // namespace qn
