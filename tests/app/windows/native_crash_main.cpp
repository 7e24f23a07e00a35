// The program's native crash and console handlers around a synthesizer that holds a key and a button, as Key Holder
// and Mouse Holder do. "crash": the worker thread then writes through a null pointer. "wait": it waits for the
// console's Ctrl+Break.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "app/native_crash.h"
#include "platform/windows/win_input_synthesizer.h"

namespace {

volatile int* volatile g_nowhere = nullptr;

[[gnu::noinline]] void crash_on_purpose() { *g_nowhere = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    qn::install_native_crash_handlers(qn::win_release_held_input_for_exit);
    qn::WinInputSynthesizer synthesizer;
    synthesizer.press_key("f8");
    synthesizer.press_button(qn::MouseButton::left);
    std::printf("held\n");
    std::fflush(stdout);
    if (std::strcmp(argv[1], "crash") == 0) {
        std::thread worker([] { crash_on_purpose(); });
        worker.join();
    } else {
        Sleep(30'000);
    }
    return 0;
}
