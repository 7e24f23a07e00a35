/*
 * Has a second process let go of input still held when the program ends. win_start_guardian() puts
 * a HeldInput record in shared memory, passes the guardian two inherited handles on its command
 * line and installs the record for the program. win_run_guardian(), in the other process, maps the
 * same memory, waits for the program's end and releases what the record still shows as held.
 */
#include "platform/windows/win_guardian.h"

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>

#include "platform/held_input.h"
#include "platform/windows/win_input_synthesizer.h"

namespace qn {
namespace {

// An inherited handle has the same value in the child, so a decimal number is enough to pass one.
// Text that is no number gives 0, a null handle.
HANDLE handle_from(const std::string& number) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(number.c_str(), nullptr, 10)));
}

std::wstring number_of(HANDLE handle) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle)); }

}  // namespace

bool win_start_guardian(const std::wstring& exe) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, &inherited, PAGE_READWRITE, 0, sizeof(HeldInput), nullptr);
    if (mapping == nullptr) return false;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HeldInput));
    HANDLE self = nullptr;
    // GetCurrentProcess() gives a pseudo handle, which in the guardian would mean the guardian
    // itself; the duplicate is a real handle, good only for waiting.
    if (view == nullptr ||
        !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0)) {
        if (view != nullptr) UnmapViewOfFile(view);
        CloseHandle(mapping);
        return false;
    }
    // Built before the guardian starts, so that it never maps memory without a record in it.
    auto* record = new (view) HeldInput();
    // Only these two handles go to the guardian, not every inheritable one the process may have.
    HANDLE handles[] = {mapping, self};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes_memory(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_memory.data());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    PROCESS_INFORMATION guardian{};
    const std::wstring option(std::begin(WIN_GUARDIAN_OPTION), std::end(WIN_GUARDIAN_OPTION) - 1);
    // Handles 120 and 124 give "<exe>" <option> 120 124; the quotes keep a path with spaces in one
    // piece.
    std::wstring line = L"\"" + exe + L"\" " + option + L" " + number_of(mapping) + L" " + number_of(self);
    const bool initialized = InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
    if (initialized && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                 sizeof handles, nullptr, nullptr)) {
        startup.lpAttributeList = attributes;
    }
    const bool started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | DETACHED_PROCESS, nullptr,
                                        nullptr, &startup.StartupInfo, &guardian) != 0;
    if (initialized) DeleteProcThreadAttributeList(attributes);
    CloseHandle(self);
    // The mapping stays open through the view; the guardian has its own handle to it.
    CloseHandle(mapping);
    if (!started) {
        // Made by placement new, so the destructor is called by hand, while the view is still
        // mapped.
        record->~HeldInput();
        UnmapViewOfFile(view);
        return false;
    }
    CloseHandle(guardian.hThread);
    CloseHandle(guardian.hProcess);
    install_program_held_input(record);  // mapped until the process ends
    return true;
}

int win_run_guardian(const std::string& mapping, const std::string& program) {
    HANDLE program_handle = handle_from(program);
    // The guardian's own view keeps the memory there after the program and its view are gone.
    const auto* record =
        static_cast<const HeldInput*>(MapViewOfFile(handle_from(mapping), FILE_MAP_READ, 0, 0, sizeof(HeldInput)));
    if (record == nullptr || program_handle == nullptr) return 1;
    // A Ctrl+C in the program's console is the program's; the guardian ends when the program has.
    SetConsoleCtrlHandler(nullptr, TRUE);
    // The handle is signalled however the program ends, a crash included, and from then on the
    // program no longer changes the record.
    WaitForSingleObject(program_handle, INFINITE);
    if (record->backend() == HeldInput::Backend::windows && record->anything_held()) win_release_left_over(*record);
    return 0;
}

}  // namespace qn
