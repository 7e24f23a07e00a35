// Holds Wine's desktop open while the tests run. Wine's desktop process (explorer.exe /desktop) ends a few
// seconds after the last program leaves the desktop, and a program that arrives then waits about 7 s per thread
// for it to come back: test processes, each short, turn a 10 s run into minutes. scripts/test-windows.sh starts
// this first and ends it after the tests.
#include <windows.h>

#include <cstdio>

int main() {
    // A hidden window ties this process to the desktop.
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "no window: error %lu\n", GetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
