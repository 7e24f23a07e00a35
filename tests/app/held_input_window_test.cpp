// Nothing the program pressed stays down, however a hold ends: a stop by key, by STOPP or by closing the window
// after the layout changed under the hold, or the program's end by a signal, a crash or a kill. The X server keeps
// an XTest key or button down after its client is gone, so every case reads what is down from the server itself.
#include <X11/keysym.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "key_window_fixture.h"

namespace qn::test {
namespace {

enum class Holder { mouse, key };

// A plain client window with the keyboard focus, on a connection of its own, that keeps the key events it gets:
// what the person's focused program sees of a hold, auto-repeat included.
class FocusedProbe {
public:
    FocusedProbe() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 900, 100, 120, 120, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        XEvent event;
        do {
            XWindowEvent(display_, window_, StructureNotifyMask, &event);
        } while (event.type != MapNotify);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~FocusedProbe() {
        if (display_ == nullptr) return;
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    FocusedProbe(const FocusedProbe&) = delete;
    FocusedProbe& operator=(const FocusedProbe&) = delete;

    struct Counts {
        int presses = 0;
        int releases = 0;
        bool left_down = false;  // the last of them was a press
    };
    // What arrived for `keycode` since the last call.
    Counts take(unsigned keycode) {
        XSync(display_, False);
        Counts counts;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if ((event.type == KeyPress || event.type == KeyRelease) && event.xkey.keycode == keycode) {
                (event.type == KeyPress ? counts.presses : counts.releases) += 1;
                counts.left_down = event.type == KeyPress;
            }
        }
        return counts;
    }
    bool focused() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus == window_;
    }

private:
    Display* display_;
    Window window_ = 0;
};

class HeldInputWindowTest : public KeyCaptureWindowTest {
protected:
    void TearDown() override {
        KeyCaptureWindowTest::TearDown();
        run_command("setxkbmap us");
    }

    // Starts the holder with its start key, the pointer resting on START as a person leaves it after setting up;
    // Key Holder holds z. Returns once the server has it down.
    void start_hold(Holder holder, bool longest = false) {
        if (holder == Holder::mouse) {
            ASSERT_NO_FATAL_FAILURE(select_mode(MOUSE_HOLDER));
        } else {
            ASSERT_NO_FATAL_FAILURE(select_mode(KEY_HOLDER));
            ASSERT_NO_FATAL_FAILURE(capture_in(*action_, "z"));
        }
        if (longest) {
            ASSERT_NO_FATAL_FAILURE(set_longest_hold());
        }
        point_at(buttons_->start_inside());
        key(holder == Holder::mouse ? "F8" : "F3");
        ASSERT_TRUE(wait_until([&] { return anything_down(); }, 5s)) << "the hold did not start\n" << app_->err();
    }

    // The slider's handle: the first accent-filled block right of the sidebar and above the hotkey fields.
    std::optional<Point> slider_handle() {
        const Screenshot shot = x_->grab(window_);
        std::optional<Point> block = filled_block(shot, rgb(ACCENT), SIDEBAR_WIDTH + 5, 6, 6);
        if (!block || block->y >= fields_->start.top_left.y) return std::nullopt;
        return Point{block->x + 3, block->y + 3};
    }

    // The holder's longest hold (End on the slider), so that a hold outlasts whatever a loaded machine makes a
    // test wait for.
    void set_longest_hold() {
        const std::optional<Point> handle = slider_handle();
        ASSERT_TRUE(handle) << "no slider handle above the hotkey fields";
        click_in_window(*handle);
        key("End");
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
        std::optional<Point> moved;
        ASSERT_TRUE(wait_until(
            [&] {
                moved = slider_handle();
                return moved && moved->x > handle->x + 100;
            },
            5s))
            << "the slider's handle did not go to its end";
        click_in_window({BACKGROUND_X, BACKGROUND_Y});
        x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
    }

    void point_at(Point at) {
        ASSERT_EQ(run_command("xdotool mousemove --window " + std::to_string(window_) + " " + std::to_string(at.x) +
                              " " + std::to_string(at.y)),
                  0);
    }

    bool anything_down() {
        char keys[32] = {};
        XQueryKeymap(x_->display(), keys);
        for (char byte : keys) {
            if (byte != 0) return true;
        }
        return x_->pressed_buttons() != 0;
    }

    std::string what_is_down() {
        char keys[32] = {};
        XQueryKeymap(x_->display(), keys);
        std::string text;
        for (int kc = 0; kc < 256; ++kc) {
            if ((keys[kc / 8] >> (kc % 8)) & 1) text += " key " + std::to_string(kc);
        }
        return text + " buttons " + std::to_string(x_->pressed_buttons());
    }

    static bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds within) {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    void expect_nothing_down_after(const std::string& what) {
        EXPECT_TRUE(wait_until([&] { return !anything_down(); }, 5s)) << "after " << what << ":" << what_is_down();
    }

    struct ProcStat {
        std::string name;
        char state = '?';
        pid_t parent = 0;
        pid_t group = 0;
        pid_t session = 0;
    };
    static std::optional<ProcStat> proc_stat(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(in, line)) return std::nullopt;
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) return std::nullopt;
        ProcStat stat;
        stat.name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 2));
        rest >> stat.state >> stat.parent >> stat.group >> stat.session;
        return stat;
    }

    // The program's guardians: neon-guardian processes it started.
    static std::vector<pid_t> guardians_of(pid_t program) {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const pid_t pid = std::stoi(name);
            const std::optional<ProcStat> stat = proc_stat(pid);
            if (stat && stat->name == "neon-guardian" && stat->parent == program && stat->state != 'Z') {
                found.push_back(pid);
            }
        }
        return found;
    }

    // The one live guardian of the program, once it runs.
    pid_t wait_for_guardian(pid_t other_than = 0) {
        pid_t guardian = 0;
        wait_until(
            [&] {
                const std::vector<pid_t> all = guardians_of(app_->pid());
                guardian = all.size() == 1 && all.front() != other_than ? all.front() : 0;
                return guardian != 0;
            },
            10s);
        return guardian;
    }
};

// The program ends without a word while a holder holds: its guardian lets go.
struct EndRow {
    const char* rule;
    Holder holder;
    int signal;
    const char* logged;        // what the crash log names, or nullptr where the program cannot write one (SIGKILL)
    bool whole_group = false;  // the signal goes to the program's process group, as `kill -9 %1` from its shell
};

void PrintTo(const EndRow& row, std::ostream* out) { *out << row.rule; }

class ProgramEndsDuringAHold : public HeldInputWindowTest, public ::testing::WithParamInterface<EndRow> {};

TEST_P(ProgramEndsDuringAHold, NothingStaysDown) {
    const EndRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_hold(row.holder));
    ASSERT_NE(wait_for_guardian(), 0) << "no neon-guardian runs beside the program";
    ASSERT_EQ(kill(row.whole_group ? -app_->pid() : app_->pid(), row.signal), 0);
    EXPECT_FALSE(app_->wait_exit(10s)) << "a signal that kills ended the program with a status";
    EXPECT_FALSE(app_->running());
    expect_nothing_down_after(strsignal(row.signal));
    const std::filesystem::path log = dir_.path() / "quarnello_error_log.txt";
    if (row.logged == nullptr) {
        EXPECT_FALSE(std::filesystem::exists(log));
        return;
    }
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(row.logged), std::string::npos) << "the crash log says:\n" << text;
    EXPECT_NE(text.find("Call stack"), std::string::npos) << text;
    EXPECT_NE(app_->out().find("=== EIN FEHLER IST AUFGETRETEN ==="), std::string::npos) << app_->out();
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEndsDuringAHold,
                         ::testing::Values(EndRow{"MouseHolderSegfault", Holder::mouse, SIGSEGV, "SIGSEGV"},
                                           EndRow{"MouseHolderAbort", Holder::mouse, SIGABRT, "SIGABRT"},
                                           EndRow{"MouseHolderKill", Holder::mouse, SIGKILL, nullptr},
                                           EndRow{"KeyHolderSegfault", Holder::key, SIGSEGV, "SIGSEGV"},
                                           EndRow{"KeyHolderAbort", Holder::key, SIGABRT, "SIGABRT"},
                                           EndRow{"KeyHolderKill", Holder::key, SIGKILL, nullptr},
                                           EndRow{"KeyHolderBusError", Holder::key, SIGBUS, "SIGBUS"},
                                           EndRow{"KeyHolderArithmeticError", Holder::key, SIGFPE, "SIGFPE"},
                                           EndRow{"KeyHolderIllegalInstruction", Holder::key, SIGILL, "SIGILL"},
                                           EndRow{"MouseHolderGroupKill", Holder::mouse, SIGKILL, nullptr, true},
                                           EndRow{"KeyHolderGroupKill", Holder::key, SIGKILL, nullptr, true}),
                         [](const auto& info) { return std::string(info.param.rule); });

// The guardian lives apart from the program: neither its process group nor its session.
TEST_F(HeldInputWindowTest, GuardianLivesInASessionOfItsOwn) {
    const pid_t guardian = wait_for_guardian();
    ASSERT_NE(guardian, 0) << "no neon-guardian runs beside the program";
    const std::optional<ProcStat> stat = proc_stat(guardian);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->session, guardian) << "the guardian leads no session of its own";
    EXPECT_NE(stat->group, getpgid(app_->pid()));
    EXPECT_NE(stat->session, getsid(app_->pid()));
}

// While nothing is held the guardian sleeps: no wake-up at all, so no CPU.
TEST_F(HeldInputWindowTest, GuardianSleepsWhileNothingIsHeld) {
    const pid_t guardian = wait_for_guardian();
    ASSERT_NE(guardian, 0) << "no neon-guardian runs beside the program";
    const auto switches = [guardian] {
        std::ifstream in("/proc/" + std::to_string(guardian) + "/status");
        std::string line;
        long total = 0;
        while (std::getline(in, line)) {
            if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    };
    // Its start (a look for a systemd user manager) is over once it sleeps in its wait.
    ASSERT_TRUE(wait_until([&] { return proc_stat(guardian) && proc_stat(guardian)->state == 'S'; }, 5s));
    const long before = switches();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(switches(), before) << "the guardian woke while nothing was held";
}

// A guardian that ends first is replaced at once, and the new one lets go when the program ends in turn.
struct GuardianFirstRow {
    const char* rule;
    Holder holder;
    int signal;  // what then ends the program
};

void PrintTo(const GuardianFirstRow& row, std::ostream* out) { *out << row.rule; }

class GuardianEndsFirst : public HeldInputWindowTest, public ::testing::WithParamInterface<GuardianFirstRow> {};

TEST_P(GuardianEndsFirst, ANewGuardianLetsGo) {
    const GuardianFirstRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_hold(row.holder));
    const pid_t first = wait_for_guardian();
    ASSERT_NE(first, 0) << "no neon-guardian runs beside the program";
    ASSERT_EQ(kill(first, SIGKILL), 0);
    const pid_t second = wait_for_guardian(first);
    ASSERT_NE(second, 0) << "no new guardian after the first was killed";
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(first)); }, 5s))
        << "the killed guardian was not reaped";
    EXPECT_TRUE(anything_down()) << "the hold ended with its guardian";
    ASSERT_EQ(kill(app_->pid(), row.signal), 0);
    EXPECT_FALSE(app_->wait_exit(10s));
    expect_nothing_down_after(std::string("the guardian's end, then ") + strsignal(row.signal));
}

INSTANTIATE_TEST_SUITE_P(Ends, GuardianEndsFirst,
                         ::testing::Values(GuardianFirstRow{"MouseHolderKill", Holder::mouse, SIGKILL},
                                           GuardianFirstRow{"MouseHolderSegfault", Holder::mouse, SIGSEGV},
                                           GuardianFirstRow{"KeyHolderKill", Holder::key, SIGKILL},
                                           GuardianFirstRow{"KeyHolderSegfault", Holder::key, SIGSEGV}),
                         [](const auto& info) { return std::string(info.param.rule); });

// Stopped during a hold, the program holds nothing: the X server would otherwise repeat a held key into the focused
// window for as long as the stop lasts. A terminal stop lets go before the process stops; a SIGSTOP, which no
// program can catch, is the guardian's to let go. On SIGCONT the hold goes on, and its stop key ends it.
struct StopRow {
    const char* rule;
    Holder holder;
    int signal;
};

void PrintTo(const StopRow& row, std::ostream* out) { *out << row.rule; }

class StopDuringAHold : public HeldInputWindowTest, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopDuringAHold, NothingIsDownWhileStoppedAndTheHoldGoesOn) {
    const StopRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_hold(row.holder, true));
    // The person goes on working in another program, which takes the keyboard focus.
    FocusedProbe probe;
    ASSERT_TRUE(probe.focused());
    const unsigned z = XKeysymToKeycode(x_->display(), XK_z);
    if (row.holder == Holder::key) {
        EXPECT_TRUE(wait_until([&] { return probe.take(z).left_down; }, 5s)) << "the focused program got no z";
    }
    ASSERT_EQ(kill(app_->pid(), row.signal), 0);
    ASSERT_TRUE(wait_until([&] { return proc_stat(app_->pid()) && proc_stat(app_->pid())->state == 'T'; }, 10s))
        << "the program did not stop";
    if (row.signal != SIGSTOP) {
        EXPECT_FALSE(anything_down()) << "down when the process stopped:" << what_is_down();
    }
    expect_nothing_down_after(std::string("the stop by ") + strsignal(row.signal));
    if (row.holder == Holder::key) {
        const FocusedProbe::Counts at_stop = probe.take(z);
        EXPECT_GE(at_stop.releases, 1) << "the focused program was not told that z went up";
        EXPECT_FALSE(at_stop.left_down);
    }
    // Still nothing a while later, longer than the server's auto-repeat delay: nothing repeats or comes back.
    recorder_->clear();
    std::this_thread::sleep_for(800ms);
    EXPECT_FALSE(anything_down()) << what_is_down();
    EXPECT_EQ(recorder_->records().size(), 0u) << "input arrived while the program was stopped";
    const FocusedProbe::Counts stopped = probe.take(z);
    EXPECT_EQ(stopped.presses, 0) << "the focused program got z while the program was stopped";

    ASSERT_EQ(kill(app_->pid(), SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return anything_down(); }, 10s)) << "the hold did not go on after SIGCONT";
    if (row.holder == Holder::mouse) {
        EXPECT_EQ(x_->pressed_buttons() & Button1Mask, Button1Mask) << what_is_down();
    } else {
        EXPECT_TRUE(wait_until([&] { return probe.take(z).left_down; }, 5s))
            << "the focused program got no z after SIGCONT";
    }
    key(row.holder == Holder::mouse ? "F9" : "F4");
    expect_nothing_down_after("the stop key");
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDuringAHold,
                         ::testing::Values(StopRow{"MouseHolderTerminalStop", Holder::mouse, SIGTSTP},
                                           StopRow{"MouseHolderBackgroundRead", Holder::mouse, SIGTTIN},
                                           StopRow{"MouseHolderSigstop", Holder::mouse, SIGSTOP},
                                           StopRow{"KeyHolderTerminalStop", Holder::key, SIGTSTP},
                                           StopRow{"KeyHolderBackgroundWrite", Holder::key, SIGTTOU},
                                           StopRow{"KeyHolderSigstop", Holder::key, SIGSTOP}),
                         [](const auto& info) { return std::string(info.param.rule); });

// No guardian can be started any more (its file is gone, as during an upgrade) and the last one was killed; the
// file is back when the program crashes during a hold: the crash itself starts a guardian, which lets go.
class LoneProgramTest : public HeldInputWindowTest {
protected:
    std::string program() override {
        const std::filesystem::path copy = copies_.path() / "quarnello-neon";
        std::filesystem::copy_file(QN_APP_PATH, copy);
        std::filesystem::copy_file(QN_GUARDIAN_PATH, guardian_file());
        return copy.string();
    }
    std::filesystem::path guardian_file() const { return copies_.path() / "neon-guardian"; }

    // Whether the program's thread that watches its guardian still runs.
    bool watcher_runs() {
        const std::filesystem::path tasks = "/proc/" + std::to_string(app_->pid()) + "/task";
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "guardian-watch") return true;
        }
        return false;
    }

    TempDir copies_;
};

TEST_F(LoneProgramTest, ACrashWithoutAGuardianStartsOneThatLetsGo) {
    ASSERT_NO_FATAL_FAILURE(start_hold(Holder::key));
    const pid_t guardian = wait_for_guardian();
    ASSERT_NE(guardian, 0) << "no neon-guardian runs beside the program";
    ASSERT_TRUE(watcher_runs());
    const std::filesystem::path away = guardian_file().string() + ".away";
    std::filesystem::rename(guardian_file(), away);
    ASSERT_EQ(kill(guardian, SIGKILL), 0);
    ASSERT_TRUE(wait_until([&] { return !watcher_runs(); }, 10s)) << "the program still tries to start a guardian";
    EXPECT_TRUE(guardians_of(app_->pid()).empty());
    std::filesystem::rename(away, guardian_file());
    EXPECT_TRUE(anything_down()) << "the hold ended with its guardian";

    ASSERT_EQ(kill(app_->pid(), SIGSEGV), 0);
    EXPECT_FALSE(app_->wait_exit(10s));
    EXPECT_EQ(app_->signal(), SIGSEGV);
    expect_nothing_down_after("a crash without a guardian");
}

// The layout changes under a Key Holder's hold (a desktop's layout switcher): every way of ending it lets go of
// the key that went down, not of the key that now types z.
enum class StopBy { stop_key, stopp_click, close, sigterm };

class LayoutChangeDuringAHold : public HeldInputWindowTest, public ::testing::WithParamInterface<StopBy> {};

TEST_P(LayoutChangeDuringAHold, EveryStopLetsGoOfWhatWentDown) {
    ASSERT_NO_FATAL_FAILURE(start_hold(Holder::key));
    ASSERT_EQ(run_command("setxkbmap de"), 0);
    std::this_thread::sleep_for(300ms);  // pressed again meanwhile, as a held key is
    switch (GetParam()) {
        case StopBy::stop_key:
            key("F4");
            break;
        case StopBy::stopp_click:
            click_in_window(buttons_->stopp);
            break;
        case StopBy::close:
            x_->request_close(window_);
            EXPECT_EQ(app_->wait_exit(10s), 0);
            break;
        case StopBy::sigterm:
            ASSERT_EQ(kill(app_->pid(), SIGTERM), 0);
            app_->wait_exit(10s);
            EXPECT_EQ(app_->signal(), SIGTERM);
            break;
    }
    expect_nothing_down_after("the stop");
}

INSTANTIATE_TEST_SUITE_P(Stops, LayoutChangeDuringAHold,
                         ::testing::Values(StopBy::stop_key, StopBy::stopp_click, StopBy::close, StopBy::sigterm),
                         [](const auto& info) {
                             switch (info.param) {
                                 case StopBy::stop_key:
                                     return std::string("StopKey");
                                 case StopBy::stopp_click:
                                     return std::string("StoppClick");
                                 case StopBy::close:
                                     return std::string("Close");
                                 case StopBy::sigterm:
                                     return std::string("Sigterm");
                             }
                             return std::string();
                         });

// A stop key that Shift would turn into another character still stops while the Key Holder holds Shift: the
// person's key counts with the person's modifiers.
TEST_F(HeldInputWindowTest, StopKeyOneStopsWhileKeyHolderHoldsShift) {
    ASSERT_NO_FATAL_FAILURE(select_mode(KEY_HOLDER));
    ASSERT_NO_FATAL_FAILURE(capture_in(*action_, "Shift_L"));
    ASSERT_NO_FATAL_FAILURE(capture_in(fields_->stop, "1"));
    x_->move_pointer(IDLE_POINTER_X, IDLE_POINTER_Y);
    key("F3");
    ASSERT_TRUE(wait_until([&] { return anything_down(); }, 5s)) << "the hold did not start\n" << app_->err();
    key("1");
    expect_nothing_down_after("the stop key 1");
}

}  // namespace
}  // namespace qn::test
