// The program's native crash and console handlers and its guardian, around a synthesizer that holds a key and a
// button, as Key Holder and Mouse Holder do. "crash": the worker thread then writes through a null pointer. "wait":
// it waits for the console's Ctrl+C. "guarded": it starts a guardian first, then waits to be killed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "app/native_crash.h"
#include "platform/held_input.h"
#include "platform/windows/win_guardian.h"
#include "platform/windows/win_input_synthesizer.h"

namespace {

volatile int* volatile g_nowhere = nullptr;

[[gnu::noinline]] void crash_on_purpose() { *g_nowhere = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], qn::WIN_GUARDIAN_OPTION) == 0) return qn::win_run_guardian(argv[2], argv[3]);
    if (argc != 2) return 2;
    const bool guarded = std::strncmp(argv[1], "guarded", 7) == 0;
    if (guarded) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        if (!qn::win_start_guardian(exe)) return 3;
    }
    qn::install_native_crash_handlers(qn::win_release_held_input_for_exit);
    qn::WinInputSynthesizer synthesizer(SendInput, qn::WIN_INJECTED_TAG, qn::WinInputSynthesizer::strokes_for_text,
                                        qn::program_held_input());
    synthesizer.press_key("f8");
    synthesizer.press_button(qn::MouseButton::left);
    std::printf("held\n");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "guarded-clean") == 0) {
        synthesizer.release_all();  // as the window's close does
        return 0;
    }
    if (std::strcmp(argv[1], "crash") == 0) {
        std::thread worker([] { crash_on_purpose(); });
        worker.join();
    } else {
        Sleep(30'000);
    }
    return 0;
}
