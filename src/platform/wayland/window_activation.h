#pragma once

#include <memory>
#include <string>

class QObject;
class QWindow;
struct wl_display;
struct wl_surface;

namespace qn {

// Bringing the running copy's window to the front on Wayland, where no client may raise or focus a window by
// itself: a copy started while another runs gets an xdg-activation token and hands it over the session bus; the
// running copy asks the compositor to activate its window with it. The compositor decides what that does (sway
// by default only marks the window urgent; `focus_on_window_activation focus` focuses it).

// The new copy's token, before any toolkit starts: XDG_ACTIVATION_TOKEN as whoever started it left it (a launcher
// that speaks xdg-activation), else one it asks the compositor for itself. Empty where the compositor offers no
// xdg_activation_v1 or there is none to reach.
std::string activation_token_for_new_copy();

// Asks the compositor to activate `surface` with `token`, on the toolkit's own connection `display`, through a
// queue of our own so that the toolkit's events stay where they are. False where the compositor offers no
// xdg_activation_v1.
bool activate_surface(wl_display* display, wl_surface* surface, const std::string& token);

// The running copy's side: while the returned object lives, later copies can bring `window` up over the session
// bus. Null where the window is not on Wayland or there is no session bus.
std::unique_ptr<QObject> offer_window_activation(QWindow& window);

}  // namespace qn
