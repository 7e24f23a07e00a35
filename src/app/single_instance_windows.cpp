#include <windows.h>

#include <chrono>
#include <cwctype>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "app/single_instance.h"

namespace qn {
namespace {

using namespace std::chrono_literals;

// Local\: one copy per logged-on session, as each user's desktop is a session of its own.
constexpr wchar_t MUTEX_NAME[] = L"Local\\QuarnelloNEON.OneCopy";
constexpr wchar_t WINDOW_TITLE[] = L"Quarnello NEON";
constexpr auto WINDOW_WAIT = 5s;
constexpr auto WINDOW_POLL = 50ms;

std::wstring file_name_of(std::wstring path) {
    const auto slash = path.find_last_of(L"\\/");
    if (slash != std::wstring::npos) path.erase(0, slash + 1);
    for (wchar_t& c : path) c = static_cast<wchar_t>(std::towlower(c));
    return path;
}

std::wstring own_program_name() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return file_name_of(std::wstring(path, length));
}

std::wstring program_name_of(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) return {};
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    const BOOL named = QueryFullProcessImageNameW(process, 0, path, &length);
    CloseHandle(process);
    return named ? file_name_of(std::wstring(path, length)) : std::wstring();
}

struct Search {
    std::wstring program;
    DWORD own_pid = 0;
    HWND found = nullptr;
};

// The running copy's main window: our title, shown by a program of our name, and not one of this process.
// A folder of the same name open in Explorer has the title too.
BOOL CALLBACK match_window(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    wchar_t title[64] = {};
    if (GetWindowTextW(window, title, 64) == 0 || std::wstring(title) != WINDOW_TITLE) return TRUE;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == search->own_pid || program_name_of(window) != search->program) return TRUE;
    search->found = window;
    return FALSE;
}

HWND find_running_window() {
    Search search{own_program_name(), GetCurrentProcessId(), nullptr};
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// This copy was started by the user just now, by the foreground program (Explorer, a shell), so Windows lets it
// hand the foreground on; a minimized window is restored first, since the foreground alone would not show it.
bool bring_to_front(HWND window) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    return SetForegroundWindow(window) != 0;
}

}  // namespace

SingleInstance::SingleInstance(SingleInstance&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}

SingleInstance::~SingleInstance() {
    if (mutex_ != nullptr) CloseHandle(mutex_);
}

void SingleInstance::publish_window(std::uintptr_t) {
    // Later copies find the window by its title and program.
}

std::optional<SingleInstance> claim_single_instance() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, MUTEX_NAME);
    if (mutex == nullptr) return SingleInstance(nullptr);  // no lock to be had: start as before
    if (GetLastError() != ERROR_ALREADY_EXISTS) return SingleInstance(mutex);
    CloseHandle(mutex);

    // The first copy may still be building its window, or may end meanwhile; then this one is to run.
    const auto deadline = std::chrono::steady_clock::now() + WINDOW_WAIT;
    while (true) {
        if (HWND window = find_running_window()) {
            // Windows may only flash the task bar button instead; say what was done, not what Windows made of it.
            std::cerr << "quarnello-neon: already running; "
                      << (bring_to_front(window) ? "its window was brought to the front"
                                                 : "asked Windows to bring its window to the front")
                      << ".\n";
            return std::nullopt;
        }
        mutex = CreateMutexW(nullptr, FALSE, MUTEX_NAME);
        if (mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) return SingleInstance(mutex);
        if (mutex != nullptr) CloseHandle(mutex);
        if (std::chrono::steady_clock::now() >= deadline) {
            std::cerr << "quarnello-neon: already running.\n";
            return std::nullopt;
        }
        std::this_thread::sleep_for(WINDOW_POLL);
    }
}

}  // namespace qn
