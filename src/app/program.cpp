#include "app/program.h"

#include <QApplication>
#include <QWidget>
#include <iostream>
#include <string>

#include "app/crash_log.h"
#include "app/end_signal_relay.h"
#include "app/fatal_signal.h"
#include "app/font_preload.h"
#include "app/guardian.h"
#include "app/single_instance.h"
#include "app/stop_signal_relay.h"
#include "platform/platform_error.h"
#include "ui/quarnello_neon.h"
#include "ui/theme.h"

#if defined(QN_HAVE_X11)
#include <X11/Xlib.h>

#include <QGuiApplication>

#include "platform/x11/x11_toolkit_events.h"
#endif
#if defined(QN_HAVE_WAYLAND)
#include <wayland-client.h>

#include "platform/wayland/key_command.h"
#include "platform/wayland/wayland_session.h"
#include "platform/wayland/window_activation.h"
#endif
#if defined(_WIN32)
#include <windows.h>

#include <cstdio>

#include "app/native_crash.h"
#include "platform/windows/win_guardian.h"
#include "platform/windows/win_input_synthesizer.h"
#endif

namespace qn {
namespace {

#if defined(_WIN32)
// A window program has no console; started from one (cmd, PowerShell), it writes the crash banner there.
void attach_parent_console() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}
#else
void attach_parent_console() {}
#endif

}  // namespace

void require_display() {
#if defined(QN_HAVE_WAYLAND)
    if (is_wayland_session()) {
        wl_display* display = wl_display_connect(nullptr);
        if (display == nullptr) {
            throw PlatformError("cannot connect to the Wayland compositor \"" +
                                qEnvironmentVariable("WAYLAND_DISPLAY").toStdString() +
                                "\": Quarnello NEON needs a running desktop");
        }
        wl_display_disconnect(display);
        // The window goes to the compositor itself, not to XWayland.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "wayland");
        return;
    }
#endif
#if defined(QN_HAVE_X11)
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = XDisplayName(nullptr);
        const std::string named = name != nullptr ? name : "";
        throw PlatformError(
            (named.empty() ? std::string("no X display is set") : "cannot open the X display \"" + named + "\"") +
            ": Quarnello NEON needs a running X server");
    }
    XCloseDisplay(display);
#endif
}

std::optional<int> run_command(int argc, char** argv) {
    if (argc <= 1) return std::nullopt;
    const std::string option = argv[1];
#if defined(_WIN32)
    // The copy of the program that start_guardian() starts.
    if (option == WIN_GUARDIAN_OPTION && argc == 4) return win_run_guardian(argv[2], argv[3]);
#endif
    if (option == "--key" && argc == 3) {
#if defined(QN_HAVE_WAYLAND)
        return send_key_to_running_program(argv[2]);
#else
        std::cerr << "quarnello-neon: --key is for Wayland desktops; here the program hears its keys itself.\n";
        return 1;
#endif
    }
    std::cerr << "Usage: quarnello-neon            start the program\n"
                 "       quarnello-neon --key KEY  hand KEY (a character or a key name such as f6) to the\n"
                 "                                 running program, as a desktop shortcut does\n";
    return 2;
}

int run_program(const WindowFactory& make_window) {
    attach_parent_console();
    // Two copies would both answer every start key; the later one shows the running window and ends.
    std::optional<SingleInstance> single = claim_single_instance();
    if (!single) return 0;
    start_guardian();
    catch_fatal_signals();
    // Meanwhile the display and the toolkit start.
    FontPreload fonts(families_the_window_asks());
#if defined(_WIN32)
    install_native_crash_handlers(win_release_held_input_for_exit);
#endif
    // Qt aborts the process when it cannot open a display, so that failure would never reach the crash log;
    // trying the display first turns it into an ordinary one.
    GuardResult display = run_guarded(require_display);
    if (display != GuardResult::completed) {
        return exit_status(display);
    }

    // The program takes no command line; Qt would otherwise read its own options from it.
    int argc = 1;
    char name[] = "quarnello-neon";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
#if defined(QN_HAVE_X11)
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>()) {
        limit_toolkit_xkb_state_events(x11->connection());
    }
#endif
    fonts.wait();
    know_font_families(fonts.families());
    apply_dark_appearance();

    return exit_status(run_guarded([&] {
        // Destroyed on every way out of here, before the handler writes anything: the window's engine releases
        // what a holder mode holds and ends its threads.
        std::unique_ptr<QWidget> window = make_window();
        EndSignalRelay end_signals(*window);
        std::optional<StopSignalRelay> stop_signals;
        if (auto* neon = dynamic_cast<QuarnelloNeon*>(window.get())) stop_signals.emplace(neon->engine());
        window->show();
        single->publish_window(window->winId());
#if defined(QN_HAVE_WAYLAND)
        const std::unique_ptr<QObject> activation = offer_window_activation(*window->windowHandle());
#endif
        QApplication::exec();
    }));
}

}  // namespace qn
