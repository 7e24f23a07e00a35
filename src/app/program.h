#pragma once

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qn {

using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

// Throws PlatformError, with a text for the user, when no display can be opened.
void require_display();

// The command line. Returns the exit status when it names a task other than opening the window
// (--key KEY: hand a key to the running program), std::nullopt when the window is to open.
std::optional<int> run_command(int argc, char** argv);

// The whole program: the display check, the toolkit in dark appearance, the window that `make_window` builds,
// the event loop until the window is closed. A failure that escapes the window's construction or the loop ends
// in the crash log. Returns the exit status.
int run_program(const WindowFactory& make_window);

}  // namespace qn
