#include "platform/wayland/leftover_release.h"

#include <memory>

#include "platform/wayland/kwin_input_synthesizer.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "platform/x11/x11_input_synthesizer.h"

namespace qn {

void release_left_over(const HeldInput& record) {
    try {
        std::unique_ptr<XkbInputSynthesizer> synthesizer;
        switch (record.backend()) {
            case HeldInput::Backend::x11:
                synthesizer = std::make_unique<X11InputSynthesizer>();
                break;
            case HeldInput::Backend::wlroots:
                synthesizer = std::make_unique<WaylandInputSynthesizer>(std::make_unique<WaylandClient>(), nullptr);
                break;
            case HeldInput::Backend::kwin:
                synthesizer = std::make_unique<KWinInputSynthesizer>(std::make_unique<WaylandClient>(), nullptr);
                break;
            case HeldInput::Backend::portal:
                // Mutter lets go of what the portal's devices held when the session ends, which the portal
                // does once the program's bus connection is gone.
            case HeldInput::Backend::none:
            case HeldInput::Backend::windows:
                return;
        }
        synthesizer->let_go_of(record);
    } catch (...) {
        // The display is gone too, and what it held with it.
    }
}

}  // namespace qn
