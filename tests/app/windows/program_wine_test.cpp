// The real quarnello-neon.exe under Wine, used as a person uses it: keys pressed with xdotool on the X server,
// which Wine passes on as Windows keyboard input; the window closed with WM_CLOSE, as its close box does; what the
// program clicks seen by a low-level mouse hook in this process, as every hook on the desktop sees it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hook_recorder.h"
#include "platform/windows/win_input_synthesizer.h"
#include "temp_dir.h"

namespace qn {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr wchar_t TITLE[] = L"Quarnello NEON";
constexpr std::uint32_t ACCENT = 0x002385;
// Inside the navigation buttons, right of their texts.
constexpr int NAV_SAMPLE_X = 185;
// Far from the window: the program's clicks land on the X root window there, outside Wine.
constexpr POINT IDLE_POINTER{1200, 980};

// Wine maps the Linux file system to drive Z:.
std::wstring wine_path(const std::string& unix_path) {
    std::wstring path = L"Z:";
    for (char c : unix_path) path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    return path;
}

// Wine starts a Linux program as it starts a Windows one, which is how these tests reach xdotool, but gives no
// process handle to wait on: the command leaves its exit status in a file, which Wine shows under drive Z:.
DWORD run_linux(const std::string& command) {
    static int serial = 0;
    const std::string status_file =
        "/tmp/qn-wine-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
    std::string line = "/bin/sh -c \"" + command + "; echo $? >" + status_file + ".part; mv " + status_file + ".part " +
                       status_file + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return 0x10000 + GetLastError();
    }
    const std::wstring status_path = wine_path(status_file);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in{fs::path(status_path)};
        DWORD status = 0;
        if (in >> status) {
            in.close();
            DeleteFileW(status_path.c_str());
            return status;
        }
        Sleep(20);
    }
    return 0x20000;
}

void xdotool(const std::string& arguments) {
    ASSERT_EQ(run_linux(std::string(QN_XDOTOOL) + " " + arguments), 0u) << "xdotool " << arguments;
}

void move_pointer(POINT at) { xdotool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y)); }

// The client area as the screen shows it, each pixel 0xRRGGBB.
struct Shot {
    int width = 0;
    int height = 0;
    POINT origin{};  // of the client area on the screen
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF; }
};

Shot grab_client(HWND window) {
    Shot shot;
    RECT client{};
    GetClientRect(window, &client);
    ClientToScreen(window, &shot.origin);
    shot.width = client.right;
    shot.height = client.bottom;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * shot.height);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, shot.width, shot.height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, shot.width, shot.height, screen, shot.origin.x, shot.origin.y, SRCCOPY);
    SelectObject(memory, previous);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    info.bmiHeader.biHeight = -shot.height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    GetDIBits(memory, bitmap, 0, shot.height, shot.pixels.data(), &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return shot;
}

// [top, bottom] of each run of `color` down column `x`.
std::vector<std::pair<int, int>> vertical_runs(const Shot& shot, int x, std::uint32_t color) {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < shot.height; ++y) {
        if (shot.at(x, y) != color) continue;
        if (!runs.empty() && runs.back().second == y - 1) {
            runs.back().second = y;
        } else {
            runs.emplace_back(y, y);
        }
    }
    return runs;
}

// The selected navigation button: an accent run down the sample column taller than the sidebar's border.
std::optional<std::pair<int, int>> selected_nav_button(const Shot& shot) {
    for (auto run : vertical_runs(shot, NAV_SAMPLE_X, ACCENT)) {
        if (run.second - run.first >= 20) return run;
    }
    return std::nullopt;
}

std::vector<test::HookEvent> mouse_events(const std::vector<test::HookEvent>& events) {
    std::vector<test::HookEvent> mouse;
    std::copy_if(events.begin(), events.end(), std::back_inserter(mouse), [](const auto& e) { return !e.keyboard; });
    return mouse;
}

std::size_t count_of(const std::vector<test::HookEvent>& events, UINT message) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(),
                                                  [&](const auto& e) { return !e.keyboard && e.message == message; }));
}

// Starts the program in a working directory of its own, with the pointer away from its window and the keyboard
// focus on it (Wine hears the X keyboard only while one of its windows has the focus), and closes it afterwards.
class ProgramUnderWine : public ::testing::Test {
protected:
    void SetUp() override {
        move_pointer(IDLE_POINTER);
        if (HasFatalFailure()) return;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring program = wine_path(QN_APP_PATH);
        ASSERT_TRUE(CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                                   dir_.path().wstring().c_str(), &startup, &process_))
            << "cannot start " << QN_APP_PATH << ": error " << GetLastError();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while ((window_ = FindWindowW(nullptr, TITLE)) == nullptr || !IsWindowVisible(window_)) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no window titled Quarnello NEON";
            ASSERT_EQ(WaitForSingleObject(process_.hProcess, 100), static_cast<DWORD>(WAIT_TIMEOUT))
                << "the program ended before its window appeared";
        }
        RECT frame{};
        GetWindowRect(window_, &frame);
        ASSERT_FALSE(PtInRect(&frame, IDLE_POINTER)) << "the window covers the idle pointer place";
        focus_window();
    }

    void TearDown() override {
        if (process_.hProcess == nullptr) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            if (!close_window(10s)) TerminateProcess(process_.hProcess, 99);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }

    void focus_window() {
        xdotool("search --limit 1 --name '^Quarnello NEON$' windowfocus");
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (GetForegroundWindow() != window_ && std::chrono::steady_clock::now() < deadline) Sleep(50);
        ASSERT_EQ(GetForegroundWindow(), window_) << "the window did not take the keyboard focus";
    }

    // Sends WM_CLOSE, as the window's close box does, and returns the exit status once the program has ended.
    std::optional<DWORD> close_window(std::chrono::milliseconds timeout) {
        PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD status = 0;
        GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

    // The window once it has drawn its face: it may be mapped and focused a moment before its first frame.
    Shot drawn_shot() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        Shot shot = grab_client(window_);
        while (!selected_nav_button(shot) && std::chrono::steady_clock::now() < deadline) {
            Sleep(50);
            shot = grab_client(window_);
        }
        return shot;
    }

    // The mouse events so far, without waiting.
    std::vector<test::HookEvent> clicks_so_far() { return mouse_events(recorder_.wait_for(0, 0ms)); }

    bool crash_log_written() const { return fs::exists(dir_.path() / "quarnello_error_log.txt"); }

    test::TempDir dir_;
    test::HookRecorder recorder_;
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

TEST_F(ProgramUnderWine, WindowShowsItsTitleAndTheDarkFaceWithTheSelectedModeInAccent) {
    // The title as the X server has it, which is what a window list shows.
    xdotool("search --limit 1 --name '^Quarnello NEON$' >/dev/null");
    const Shot shot = drawn_shot();
    ASSERT_GT(shot.width, 400);
    ASSERT_GT(shot.height, 300);
    const auto dark = std::count_if(shot.pixels.begin(), shot.pixels.end(), [](std::uint32_t p) {
        return ((p >> 16) & 0xFF) < 0x40 && ((p >> 8) & 0xFF) < 0x40 && (p & 0xFF) < 0x50;
    });
    EXPECT_GT(static_cast<double>(dark) / static_cast<double>(shot.pixels.size()), 0.7);
    // A window that drew nothing would be dark as well: the selected mode's button is filled with the accent.
    EXPECT_TRUE(selected_nav_button(shot)) << "no accent-filled navigation button";
}

TEST_F(ProgramUnderWine, F6StartsClickingAboutTenTimesASecondAndF7StopsIt) {
    xdotool("key F6");
    const auto clicks = mouse_events(recorder_.wait_for(40, 10s));
    const auto downs = count_of(clicks, WM_LBUTTONDOWN);
    ASSERT_GE(downs, 20u) << "F6 did not start Mouse Clicker";
    std::vector<DWORD> down_times;
    for (const auto& e : clicks) {
        if (e.message == WM_LBUTTONDOWN) down_times.push_back(e.time);
    }
    const double per_second = 1000.0 * static_cast<double>(down_times.size() - 1) /
                              static_cast<double>(down_times.back() - down_times.front());
    EXPECT_GT(per_second, 7.0);
    EXPECT_LT(per_second, 13.0);

    xdotool("key F7");
    Sleep(300);  // a click already under way when F7 arrived
    const auto stopped = clicks_so_far();
    Sleep(1000);
    const auto later = clicks_so_far();
    EXPECT_EQ(later.size(), stopped.size()) << "clicking went on after F7";
    EXPECT_EQ(count_of(later, WM_LBUTTONDOWN), count_of(later, WM_LBUTTONUP)) << "a button was left down";
}

TEST_F(ProgramUnderWine, ClosingTheWindowEndsWithStatusZeroAndNoCrashLog) {
    const std::optional<DWORD> status = close_window(15s);
    ASSERT_TRUE(status) << "still running 15 s after WM_CLOSE";
    EXPECT_EQ(*status, 0u);
    EXPECT_FALSE(crash_log_written());
}

TEST_F(ProgramUnderWine, ClosingWhileMouseHolderHoldsTheButtonReleasesIt) {
    // "Maus Holder" is the navigation button right below the selected "Maus Klicker".
    const Shot shot = drawn_shot();
    const auto selected = selected_nav_button(shot);
    ASSERT_TRUE(selected) << "no selected navigation button";
    const auto [top, bottom] = *selected;
    const int holder_y = bottom + (bottom - top + 1) / 2 + 10;
    move_pointer({shot.origin.x + NAV_SAMPLE_X, shot.origin.y + holder_y});
    xdotool("click 1");
    move_pointer(IDLE_POINTER);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (grab_client(window_).at(NAV_SAMPLE_X, holder_y) != ACCENT && std::chrono::steady_clock::now() < deadline) {
        Sleep(50);
    }
    ASSERT_EQ(grab_client(window_).at(NAV_SAMPLE_X, holder_y), ACCENT) << "Maus Holder not selected";

    xdotool("key F8");
    ASSERT_GE(count_of(mouse_events(recorder_.wait_for(1, 5s)), WM_LBUTTONDOWN), 1u) << "F8 held no button";

    const std::optional<DWORD> status = close_window(15s);
    ASSERT_TRUE(status) << "still running 15 s after WM_CLOSE";
    EXPECT_EQ(*status, 0u);
    const auto clicks = mouse_events(recorder_.wait_for(2, 5s));
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(clicks[1].message, static_cast<UINT>(WM_LBUTTONUP)) << "closing did not let go of the button";
    // The hold lasts 5 s by default: a release this soon came from the close.
    EXPECT_LT(clicks[1].time - clicks[0].time, 4000u);
}

// The pictures of an icon, each as its width, height and pixels (0xAARRGGBB, rows from the top).
struct IconPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

// The pictures that the X server holds for the window named `title` in _NET_WM_ICON: what task bars and window
// lists on the Linux desktop show, and what Wine sets from the icon the window carries (WM_SETICON, or its class's).
std::vector<IconPicture> x_window_icon(const std::string& title) {
    const std::string out = "/tmp/qn-wine-test-" + std::to_string(GetCurrentProcessId()) + "-icon";
    if (run_linux("xprop -name '" + title + "' -notype -f _NET_WM_ICON 32c ' $0+' _NET_WM_ICON >" + out) != 0) {
        return {};
    }
    std::ifstream in{fs::path(wine_path(out))};
    std::string word;
    in >> word;  // the property's name
    std::vector<std::uint32_t> numbers;
    // "32, 32, 0, ...", or a word when the window has no such property
    while (in >> word) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(word.c_str(), &end, 10);
        if (end == word.c_str()) break;
        numbers.push_back(static_cast<std::uint32_t>(number));
    }
    in.close();
    DeleteFileW(wine_path(out).c_str());
    std::vector<IconPicture> pictures;
    for (std::size_t i = 0; i + 2 <= numbers.size();) {
        IconPicture picture{static_cast<int>(numbers[i]), static_cast<int>(numbers[i + 1]), {}};
        const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
        if (i + 2 + count > numbers.size()) break;
        picture.pixels.assign(numbers.begin() + static_cast<std::ptrdiff_t>(i + 2),
                              numbers.begin() + static_cast<std::ptrdiff_t>(i + 2 + count));
        pictures.push_back(std::move(picture));
        i += 2 + count;
    }
    return pictures;
}

// The picture of `size` of the exe's own icon, IDI_ICON1, as Explorer shows the file.
IconPicture exe_icon(const std::wstring& exe, int size) {
    IconPicture picture{size, size, {}};
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return picture;
    auto* icon = static_cast<HICON>(LoadImageW(module, L"IDI_ICON1", IMAGE_ICON, size, size, 0));
    ICONINFO info{};
    if (icon != nullptr && GetIconInfo(icon, &info)) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = size;
        format.bmiHeader.biHeight = -size;  // top row first
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        picture.pixels.resize(static_cast<std::size_t>(size) * size);
        HDC screen = GetDC(nullptr);
        if (GetDIBits(screen, info.hbmColor, 0, size, picture.pixels.data(), &format, DIB_RGB_COLORS) != size) {
            picture.pixels.clear();
        }
        ReleaseDC(nullptr, screen);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    if (icon != nullptr) DestroyIcon(icon);
    FreeLibrary(module);
    return picture;
}

// Pixels that differ in more than rounding; a fully transparent pixel matches any other fully transparent one.
int differing_pixels(const IconPicture& a, const IconPicture& b) {
    int differing = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
        const std::uint32_t p = a.pixels[i];
        const std::uint32_t q = b.pixels[i];
        const int alpha = static_cast<int>(p >> 24);
        auto channel_gap = [&](int shift) {
            return std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
        };
        // Qt's icon goes through premultiplied alpha, which rounds the colour of a nearly clear pixel off by up to
        // 255 / alpha.
        const int slack = alpha == 0 ? 255 : 255 / alpha + 1;
        if (channel_gap(24) > 1 || channel_gap(16) > slack || channel_gap(8) > slack || channel_gap(0) > slack) {
            ++differing;
        }
    }
    return differing;
}

// The title bar's and the task bar's icon is the program's own artwork at both sizes Windows draws it: the window
// sets it from the same pictures as the exe's icon. (Wine answers no other process's WM_GETICON or class icon
// query, so it is read where Wine hands the icon on to the desktop.)
TEST_F(ProgramUnderWine, WindowCarriesTheProgramsIcon) {
    const std::vector<IconPicture> shown = x_window_icon("Quarnello NEON");
    ASSERT_FALSE(shown.empty()) << "the window has no icon";
    for (const int size : {32, 16}) {
        SCOPED_TRACE(size);
        const auto picture = std::find_if(shown.begin(), shown.end(),
                                          [&](const IconPicture& p) { return p.width == size && p.height == size; });
        ASSERT_NE(picture, shown.end()) << "no picture of this size";
        const IconPicture expected = exe_icon(wine_path(QN_APP_PATH), size);
        ASSERT_EQ(expected.pixels.size(), picture->pixels.size()) << "the exe's icon has no picture of this size";
        const auto opaque = std::count_if(expected.pixels.begin(), expected.pixels.end(),
                                          [](std::uint32_t p) { return (p >> 24) == 0xFF; });
        EXPECT_GT(opaque, size * size / 4) << "hardly a picture";
        EXPECT_EQ(differing_pixels(*picture, expected), 0) << "the window's icon is not the program's";
    }
}

// A program of a person's with a menu bar and a text field, on a thread of its own: F10 is its menu key.
class MenuWindow {
public:
    static constexpr wchar_t TITLE[] = L"QN menu target";
    static constexpr UINT WM_FOCUS_EDIT = WM_APP + 1;

    MenuWindow() {
        thread_ = std::thread([this] { run(); });
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return hwnd_ != nullptr; });
    }
    ~MenuWindow() {
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    MenuWindow(const MenuWindow&) = delete;
    MenuWindow& operator=(const MenuWindow&) = delete;

    std::wstring text() const {
        wchar_t text[256] = L"";
        GetWindowTextW(edit_, text, 256);
        return text;
    }
    // Whether F10 reached it and opened its menu.
    bool menu_opened() const { return menu_opened_; }
    void focus() {
        xdotool("search --limit 1 --name '^QN menu target$' windowfocus");
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (GetForegroundWindow() != hwnd_ && std::chrono::steady_clock::now() < deadline) Sleep(50);
        ASSERT_EQ(GetForegroundWindow(), hwnd_) << "the menu window did not take the focus";
        // Into the text field, as a person's click would; SetFocus works on the window's own thread only.
        SendMessageW(hwnd_, WM_FOCUS_EDIT, 0, 0);
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* self = reinterpret_cast<MenuWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self != nullptr && message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_KEYMENU) self->menu_opened_ = true;
        if (self != nullptr && message == WM_FOCUS_EDIT) SetFocus(self->edit_);
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }

    void run() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"QnMenuTarget";
        RegisterClassW(&wc);
        HMENU bar = CreateMenu();
        HMENU file = CreatePopupMenu();
        AppendMenuW(file, MF_STRING, 1, L"&Quit");
        AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
        HWND hwnd = CreateWindowExW(0, wc.lpszClassName, TITLE, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 620, 500, 200,
                                    nullptr, bar, wc.hInstance, nullptr);
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 480, 100, hwnd, nullptr,
                                wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard lock(mutex_);
            hwnd_ = hwnd;
        }
        ready_.notify_all();
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    HWND hwnd_ = nullptr;
    HWND edit_ = nullptr;
    std::atomic<bool> menu_opened_ = false;
};

// Selects the navigation button below the selected one, as a person's click does.
void select_next_mode(HWND window) {
    const Shot shot = grab_client(window);
    const auto selected = selected_nav_button(shot);
    ASSERT_TRUE(selected) << "no selected navigation button";
    const auto [top, bottom] = *selected;
    const int next_y = bottom + (bottom - top + 1) / 2 + 10;
    move_pointer({shot.origin.x + NAV_SAMPLE_X, shot.origin.y + next_y});
    xdotool("click 1");
    move_pointer(IDLE_POINTER);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (grab_client(window).at(NAV_SAMPLE_X, next_y) != ACCENT && std::chrono::steady_clock::now() < deadline) {
        Sleep(50);
    }
    ASSERT_EQ(grab_client(window).at(NAV_SAMPLE_X, next_y), ACCENT) << "the next mode was not selected";
}

// F10 starts Key Clicker, which is on screen, and the focused program's menu stays closed: the typed keys go into
// its text field, not into its menu. F11 stops it, and does not reach the program either.
TEST_F(ProgramUnderWine, F10StartsKeyClickerWithoutOpeningTheFocusedProgramsMenu) {
    drawn_shot();
    select_next_mode(window_);  // Maus Holder
    select_next_mode(window_);  // Key Klicker
    if (HasFatalFailure()) return;
    MenuWindow other;
    other.focus();
    if (HasFatalFailure()) return;
    xdotool("key F10");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (other.text().size() < 5 && std::chrono::steady_clock::now() < deadline) Sleep(50);
    xdotool("key F11");
    Sleep(500);
    const std::wstring typed = other.text();
    EXPECT_GE(typed.size(), 5u) << "Key Clicker's a did not arrive in the focused field";
    EXPECT_EQ(typed.find_first_not_of(L'a'), std::wstring::npos) << "something else was typed";
    EXPECT_FALSE(other.menu_opened()) << "F10 reached the focused program and opened its menu";
    Sleep(500);
    EXPECT_EQ(other.text(), typed) << "F11 did not stop Key Clicker";
}

// With Mouse Clicker on screen F10 acts on nothing in the program, so it is the focused program's key as always.
TEST_F(ProgramUnderWine, F10ReachesTheFocusedProgramWhenKeyClickerIsNotOnScreen) {
    MenuWindow other;
    other.focus();
    if (HasFatalFailure()) return;
    xdotool("key F10");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!other.menu_opened() && std::chrono::steady_clock::now() < deadline) Sleep(50);
    EXPECT_TRUE(other.menu_opened()) << "F10 was kept from the focused program";
    xdotool("key Escape");
    EXPECT_TRUE(clicks_so_far().empty()) << "F10 started something";
}

// Where STOPP is in the client area: right of START, the first block filled with the accent right of the sidebar,
// and outlined in the alert colour on START's top row.
std::optional<POINT> find_stopp(const Shot& shot) {
    constexpr int SIDEBAR_WIDTH = 220;
    constexpr std::uint32_t ALERT = 0xFF0044;
    auto filled = [&](int x, int y) {
        for (int dy = 0; dy < 20; ++dy) {
            for (int dx = 0; dx < 60; ++dx) {
                if (shot.at(x + dx, y + dy) != ACCENT) return false;
            }
        }
        return true;
    };
    for (int y = 0; y + 20 <= shot.height; ++y) {
        for (int x = SIDEBAR_WIDTH + 5; x + 60 <= shot.width; ++x) {
            if (!filled(x, y)) continue;
            int right = x;
            while (right + 1 < shot.width && shot.at(right + 1, y) == ACCENT) ++right;
            for (int outline = right + 5; outline < shot.width; ++outline) {
                if (shot.at(outline, y) == ALERT) return POINT{outline + 40, y + 10};
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// START pressed while Mouse Holder holds renews the hold: the button stays down as it is, with no second press, until
// the renewed hold of 5 s ends by itself, later than the first would have. START is pressed with the keyboard, as
// the pointer's own button is the one held.
TEST_F(ProgramUnderWine, StartDuringAMouseHolderHoldRenewsItWithoutASecondPress) {
    drawn_shot();
    select_next_mode(window_);  // Maus Holder
    if (HasFatalFailure()) return;
    // A click on STOPP, with nothing to stop, gives it the keyboard focus; Shift+Tab then reaches START.
    const Shot shot = grab_client(window_);
    const std::optional<POINT> stopp = find_stopp(shot);
    ASSERT_TRUE(stopp) << "no START with STOPP right of it";
    move_pointer({shot.origin.x + stopp->x, shot.origin.y + stopp->y});
    xdotool("click 1");
    move_pointer(IDLE_POINTER);

    xdotool("key F8");
    ASSERT_EQ(count_of(mouse_events(recorder_.wait_for(1, 5s)), WM_LBUTTONDOWN), 1u) << "F8 held no button";
    xdotool("key shift+Tab");
    Sleep(2000);
    xdotool("key space");  // START renews the hold
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (count_of(clicks_so_far(), WM_LBUTTONUP) == 0 && std::chrono::steady_clock::now() < deadline) Sleep(100);
    Sleep(500);  // anything that would follow the release
    const auto clicks = clicks_so_far();
    ASSERT_EQ(clicks.size(), 2u) << "a second press, or no release";
    EXPECT_EQ(clicks[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(clicks[1].message, static_cast<UINT>(WM_LBUTTONUP));
    // The first hold alone would have ended 5 s after the press; the renewed one ends 5 s after START.
    EXPECT_GT(clicks[1].time - clicks[0].time, 6500u) << "START did not renew the hold";
}

// Input tagged as the program's own (as every event its synthesizer sends is) is no input to it: after the
// keyboard's F6 and F7 have started and stopped Mouse Clicker, an F6 sent with the tag starts nothing. (In this
// order because Wine 8 may drop the next X key press for a window after another program's SendInput keys.)
TEST_F(ProgramUnderWine, OwnTaggedStartKeyIsIgnoredWhereTheKeyboardsIsNot) {
    xdotool("key F6");
    ASSERT_GE(count_of(mouse_events(recorder_.wait_for(2, 5s)), WM_LBUTTONDOWN), 1u) << "the keyboard's F6 did not";
    xdotool("key F7");
    Sleep(300);  // a click already under way when F7 arrived
    const std::size_t stopped = clicks_so_far().size();

    {
        WinInputSynthesizer tagged;
        tagged.press_key("f6");
        tagged.release_key("f6");
    }
    Sleep(1500);
    EXPECT_EQ(clicks_so_far().size(), stopped) << "the tagged F6 started Mouse Clicker";
}

// The visible windows titled Quarnello NEON.
std::vector<HWND> program_windows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM param) {
            wchar_t title[64] = L"";
            if (IsWindowVisible(window) && GetWindowTextW(window, title, 64) > 0 && std::wstring(title) == TITLE) {
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The program started again while it runs, with a person's program in front: the new copy brings the running window
// to the front and ends with status 0, and F6 then clicks at one copy's rate.
TEST_F(ProgramUnderWine, SecondCopyBringsTheFirstToTheFrontAndEndsWithStatusZero) {
    drawn_shot();
    MenuWindow other;
    other.focus();
    if (HasFatalFailure()) return;

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION second{};
    std::wstring program = wine_path(QN_APP_PATH);
    ASSERT_TRUE(CreateProcessW(program.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               dir_.path().wstring().c_str(), &startup, &second))
        << "error " << GetLastError();
    const DWORD waited = WaitForSingleObject(second.hProcess, 20000);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(second.hProcess, &status);
    if (waited != WAIT_OBJECT_0) TerminateProcess(second.hProcess, 99);
    CloseHandle(second.hThread);
    CloseHandle(second.hProcess);
    ASSERT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the second copy still runs after 20 s";
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(program_windows(), std::vector<HWND>{window_}) << "not the one window of the first copy";

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (GetForegroundWindow() != window_ && std::chrono::steady_clock::now() < deadline) Sleep(50);
    ASSERT_EQ(GetForegroundWindow(), window_) << "the running window did not come to the front";

    // The keyboard's F6 now goes to the running window's desktop; two copies would click twice as often.
    xdotool("key F6");
    const auto clicks = mouse_events(recorder_.wait_for(30, 10s));
    xdotool("key F7");
    std::vector<DWORD> down_times;
    for (const auto& e : clicks) {
        if (e.message == WM_LBUTTONDOWN) down_times.push_back(e.time);
    }
    ASSERT_GE(down_times.size(), 10u) << "F6 did not start Mouse Clicker";
    const double per_second = 1000.0 * static_cast<double>(down_times.size() - 1) /
                              static_cast<double>(down_times.back() - down_times.front());
    EXPECT_GT(per_second, 7.0);
    EXPECT_LT(per_second, 13.0) << "more clicks than one copy sends";
}

}  // namespace
}  // namespace qn
