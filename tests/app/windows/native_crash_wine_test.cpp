// A crash of the program, and Ctrl+Break in its console, under Wine: what it holds comes up before it is gone.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "hook_recorder.h"
#include "temp_dir.h"

namespace qn {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr DWORD KILLED_BY_TEST = 99;

std::wstring wine_path(const std::string& unix_path) {
    std::wstring path = L"Z:";
    for (char c : unix_path) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// (down?, what) of the helper's events: "f8" for its key, "left" for its button.
std::vector<std::string> described(const std::vector<test::HookEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        const bool down = e.keyboard ? test::is_key_down_message(e.message) : e.message == WM_LBUTTONDOWN;
        out.push_back(std::string(down ? "+" : "-") + (e.keyboard ? (e.vk == VK_F8 ? "f8" : "key") : "left"));
    }
    return out;
}

// The system's key state follows an event a moment after the low-level hooks have seen it.
bool comes_up(int vk) {
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while ((GetAsyncKeyState(vk) & 0x8000) != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(10);
    }
    return true;
}

class NativeCrash : public ::testing::Test {
protected:
    // Starts the helper in the temp folder, its output into a file there; `flags` for CreateProcess.
    void start(const char* mode, DWORD flags = 0) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        const fs::path out_path = dir_.path() / "out.txt";
        HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        std::wstring line = L"\"" + wine_path(QN_NATIVE_CRASH_PATH) + L"\" " + std::wstring(mode, mode + strlen(mode));
        const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                            dir_.path().wstring().c_str(), &startup, &process_);
        CloseHandle(out);
        ASSERT_TRUE(started) << "cannot start the helper: error " << GetLastError();
    }

    DWORD exit_code(std::chrono::milliseconds timeout) {
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            TerminateProcess(process_.hProcess, KILLED_BY_TEST);
            ADD_FAILURE() << "the helper did not end";
            return KILLED_BY_TEST;
        }
        DWORD status = 0;
        GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

    void TearDown() override {
        if (process_.hProcess == nullptr) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(process_.hProcess, KILLED_BY_TEST);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    test::HookRecorder recorder_;
    test::TempDir dir_;
    PROCESS_INFORMATION process_{};
};

TEST_F(NativeCrash, AnAccessViolationReleasesWhatIsHeldWritesTheLogAndEndsWithItsCode) {
    start("crash");
    const DWORD status = exit_code(20s);
    EXPECT_EQ(status, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(described(recorder_.wait_for(4, 5s)), (std::vector<std::string>{"+f8", "+left", "-f8", "-left"}));
    EXPECT_TRUE(comes_up(VK_F8));
    EXPECT_TRUE(comes_up(VK_LBUTTON));

    const fs::path log = dir_.path() / "quarnello_error_log.txt";
    ASSERT_TRUE(fs::exists(log)) << "no crash log";
    const std::string text = test::read_text(log);
    EXPECT_NE(text.find("Call stack (outermost call first):"), std::string::npos) << text;
    EXPECT_NE(text.find("crash_on_purpose"), std::string::npos) << "the crashing function is not named:\n" << text;
    EXPECT_NE(text.find("Access violation (exception 0xC0000005): writing address 0x0 at"), std::string::npos) << text;
    const std::string console = test::read_text(dir_.path() / "out.txt");
    EXPECT_NE(console.find("=== EIN FEHLER IST AUFGETRETEN ===\n" + text), std::string::npos) << console;
}

// Ctrl+C in the console the program runs in ends it as it would without the handler, but not before the held key
// and button are up. The helper gets a console of its own; this test joins it, as a person's keyboard is, to press
// Ctrl+C there.
TEST_F(NativeCrash, CtrlCInTheConsoleReleasesWhatIsHeld) {
    FreeConsole();
    // Ignoring Ctrl+C is handed on to child processes: the helper must start without it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    start("wait", CREATE_NEW_CONSOLE);
    ASSERT_EQ(recorder_.wait_for(2, 10s).size(), 2u) << "the helper held nothing";
    ASSERT_TRUE(AttachConsole(process_.dwProcessId)) << "error " << GetLastError();
    SetConsoleCtrlHandler(nullptr, TRUE);  // the test itself ignores the Ctrl+C it sends
    const BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    const DWORD send_error = GetLastError();
    FreeConsole();
    ASSERT_TRUE(sent) << "error " << send_error;
    // Ended by the system's own handler (STATUS_CONTROL_C_EXIT on Windows, 0 under Wine), not by the test.
    EXPECT_NE(exit_code(10s), KILLED_BY_TEST);
    SetConsoleCtrlHandler(nullptr, FALSE);
    EXPECT_EQ(described(recorder_.wait_for(4, 5s)), (std::vector<std::string>{"+f8", "+left", "-f8", "-left"}));
    EXPECT_FALSE(fs::exists(dir_.path() / "quarnello_error_log.txt")) << "an interrupt is no failure";
}

// Killed outright (Task Manager, taskkill /f): nothing of the program runs any more, so its guardian lets go.
TEST_F(NativeCrash, AGuardianReleasesWhatAKilledProgramHeld) {
    start("guarded");
    ASSERT_EQ(recorder_.wait_for(2, 10s).size(), 2u) << "the helper held nothing";
    ASSERT_TRUE(TerminateProcess(process_.hProcess, KILLED_BY_TEST));
    EXPECT_EQ(described(recorder_.wait_for(4, 10s)), (std::vector<std::string>{"+f8", "+left", "-f8", "-left"}));
    EXPECT_TRUE(comes_up(VK_F8));
    EXPECT_TRUE(comes_up(VK_LBUTTON));
}

// After a normal end the record is empty: the guardian sends nothing.
TEST_F(NativeCrash, AGuardianOfAProgramThatReleasedEverythingSendsNothing) {
    start("guarded-clean");
    EXPECT_EQ(exit_code(20s), 0u);
    Sleep(1000);  // the guardian's time to act, if it wrongly did
    EXPECT_EQ(described(recorder_.wait_for(5, 0s)), (std::vector<std::string>{"+f8", "+left", "-f8", "-left"}));
}

}  // namespace
}  // namespace qn
