// The whole program with its window on a private headless GNOME Shell (run inside
// tests/platform/wayland/with-gnome.sh), where every click and key goes through the RemoteDesktop portal, one
// awaited call per press or release. A person types the interval into the window and answers the portal's dialog
// at the first start; the start and stop keys arrive as the desktop's shortcuts hand them over. The witness is the
// probe window, maximized over the program, which stamps each press and release on arrival.
//   rate: presses per second between the first and the last, as a ratio to the rate the interval asks for
//   sent / arrived: the portal calls the program made (counted on the bus) against the events that reached the
//   window; out of order: presses and releases that did not alternate at the window, and Mutter's warnings of a
//   press of what was down or a release of what was up
//   steps: the engine's steps as the bus saw them go out (a press and its release each) against the steps the
//   interval asks for between the first and the last; missed ones were never made, so the loss lies before the
//   bus. With the longest gap between two steps on the bus, and how long the program's worker and its portal
//   sender waited for a CPU while runnable (the scheduler's count): a worker that waited long missed its
//   deadlines for want of a CPU; a worker that waited little while steps went missing waited for the sender.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "desktop_program.h"
#include "gnome_desktop.h"
#include "probe_witness.h"

namespace {

using qn::test::DesktopProgram;
using qn::test::GnomePerson;
using qn::test::GnomeProgram;
constexpr int RUN_MS = 10000;
constexpr std::uint32_t EVDEV_END = 107, EVDEV_BACKSPACE = 14;
const QPoint RESTING_POINTER{200, qn::test::SCREEN_HEIGHT - 100};

// The probe window, maximized: the pointer rests on it and it has the focus.
class Witness : public qn::bench::ProbeWitness {
public:
    explicit Witness(GnomePerson& person)
        : ProbeWitness({QStringLiteral("--maximized")},
                       [&person](int tries) { person.move_to(person.at() + QPoint(tries % 2 == 0 ? 1 : -1, 0)); }) {}
};

// Counts the program's calls to the portal that carry a press or a release, as the session bus sees them go by;
// written to a file, so the monitor never waits for a reader.
class CallCounter {
public:
    explicit CallCounter(const char* member) {
        file_ = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/quarnello-bench-calls.txt");
        monitor_.setStandardOutputFile(file_);
        monitor_.start(QStringLiteral("dbus-monitor"),
                       {QStringLiteral("--session"),
                        QStringLiteral("type='method_call',interface='org.freedesktop.portal.RemoteDesktop',"
                                       "member='%1'")
                            .arg(QLatin1String(member))});
        monitor_.waitForStarted(5000);
        QThread::msleep(500);  // its match is in place
    }
    ~CallCounter() {
        monitor_.kill();
        monitor_.waitForFinished(5000);
        QFile::remove(file_);
    }
    CallCounter(const CallCounter&) = delete;
    CallCounter& operator=(const CallCounter&) = delete;
    // When each call went by, in seconds.
    std::vector<double> times() {
        QThread::msleep(500);
        QFile file(file_);
        std::vector<double> at;
        if (!file.open(QIODevice::ReadOnly)) return at;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (!line.startsWith("method call")) continue;
            const qsizetype time = line.indexOf("time=");
            at.push_back(time < 0 ? 0.0 : line.mid(time + 5, line.indexOf(' ', time) - time - 5).toDouble());
        }
        return at;
    }

private:
    QString file_;
    QProcess monitor_;
};

// How long the program's thread named `name` has waited for a CPU while it could run, in nanoseconds (the second
// figure of its schedstat); -1 when there is no such thread.
long long cpu_wait_ns(qint64 pid, const char* name) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + task + QStringLiteral("/comm"));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (!stat.open(QIODevice::ReadOnly)) return -1;
        const QList<QByteArray> figures = stat.readAll().split(' ');
        return figures.size() > 1 ? figures[1].toLongLong() : -1;
    }
    return -1;
}

double load_average() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1.0;
}

void click_in_window(GnomePerson& person, DesktopProgram::Point at) {
    std::optional<QPoint> origin;
    if (!qn::test::wait_for([&] { return (origin = qn::test::program_window(qn::test::screenshot())).has_value(); },
                            10000, 200)) {
        throw std::runtime_error("the program's window is not in sight");
    }
    person.click(*origin + QPoint(at.x, at.y));
    QThread::msleep(200);
}

void set_interval_ms(GnomePerson& person, int ms) {
    click_in_window(person, DesktopProgram::MS_FIELD);
    person.tap(EVDEV_END);
    for (int i = 0; i < 5; ++i) person.tap(EVDEV_BACKSPACE);
    for (const char c : std::to_string(ms)) person.tap(c == '0' ? 11 : static_cast<std::uint32_t>(c - '1' + 2));
    click_in_window(person, DesktopProgram::BACKGROUND);
}

struct Mode {
    const char* name;
    DesktopProgram::Point nav;
    const char* start;
    const char* stop;
    const char* member;  // the portal call of its events
    std::string press;   // the probe's line for a press, and for a release
    std::string release;
};

void run(GnomePerson& person, GnomeProgram& program, const Mode& mode, int interval_ms, bool& asked) {
    set_interval_ms(person, interval_ms);
    person.move_to(RESTING_POINTER);
    Witness witness(person);
    CallCounter counter(mode.member);
    const int warnings = qn::test::mutter_order_warnings();
    if (!program.key(mode.start)) throw std::runtime_error("the start key did not reach the program");
    if (!asked) {
        if (!qn::test::answer_portal_dialog(person, true)) throw std::runtime_error("the portal's dialog");
        person.move_to(RESTING_POINTER);
        asked = true;
    }
    const long long worker_wait = cpu_wait_ns(program.pid(), "qn-worker");
    const long long sender_wait = cpu_wait_ns(program.pid(), "qn-portal");
    const double stolen_before = qn::bench::stolen_ms();
    witness.keep_reading(RUN_MS);
    const double stolen = qn::bench::stolen_ms() - stolen_before;
    const long long worker_waited = cpu_wait_ns(program.pid(), "qn-worker") - worker_wait;
    const long long sender_waited = cpu_wait_ns(program.pid(), "qn-portal") - sender_wait;
    if (!program.key(mode.stop)) throw std::runtime_error("the stop key did not reach the program");
    witness.keep_reading(1500);

    std::vector<long long> presses;
    int releases = 0;
    int out_of_order = 0;
    bool down = false;
    for (const auto& line : witness.lines()) {
        if (line.text.rfind(mode.press, 0) == 0) {
            presses.push_back(line.us);
            out_of_order += down ? 1 : 0;
            down = true;
        } else if (line.text.rfind(mode.release, 0) == 0) {
            ++releases;
            out_of_order += down ? 0 : 1;
            down = false;
        }
    }
    // Stalls: the longest gap between two presses, and how many gaps were over twice the interval.
    long long longest_us = 0;
    int long_gaps = 0;
    for (std::size_t i = 1; i < presses.size(); ++i) {
        const long long gap = presses[i] - presses[i - 1];
        longest_us = std::max(longest_us, gap);
        long_gaps += gap > 2000LL * interval_ms ? 1 : 0;
    }
    double ratio = 0;
    if (presses.size() >= 2) {
        const double achieved =
            static_cast<double>(presses.size() - 1) / (static_cast<double>(presses.back() - presses.front()) / 1e6);
        ratio = achieved / (1000.0 / interval_ms);
    }
    // Each step is a press and its release, back to back: every other call on the bus begins one.
    const std::vector<double> calls = counter.times();
    std::vector<double> steps;
    for (std::size_t i = 0; i < calls.size(); i += 2) steps.push_back(calls[i]);
    long long asked_steps = 0;
    double longest_bus_gap = 0;
    // Steps that left the sender's queue back to back, each less than a quarter interval after the one before: a
    // queue that had filled up while the portal was slow. The worker alone makes up at most the steps of
    // MAX_CATCH_UP so; as many as the queue holds (MAX_OUTBOX / 2) mean it was full, and the steps that found it
    // so were dropped (they count as missed). Telling only where a quarter interval is well above the portal's time
    // for a step (about 1 ms): at 10 ms, not at 1 ms.
    int burst = 1;
    int longest_burst = steps.empty() ? 0 : 1;
    if (steps.size() >= 2) {
        asked_steps = std::llround((steps.back() - steps.front()) * 1000.0 / interval_ms) + 1;
        for (std::size_t i = 1; i < steps.size(); ++i) {
            const double gap = steps[i] - steps[i - 1];
            longest_bus_gap = std::max(longest_bus_gap, gap);
            burst = gap * 1000.0 < interval_ms / 4.0 ? burst + 1 : 1;
            longest_burst = std::max(longest_burst, burst);
        }
    }
    std::printf(
        "gnome portal %-12s %3d ms  program: %6zu presses, rate ratio %.5f; sent %zu, arrived %zu; "
        "out of order %d, Mutter's warnings %d; longest gap %.1f ms, %d gaps over twice the interval\n"
        "    steps on the bus %zu of %lld asked (%lld missed), longest gap there %.1f ms, most back to back %d; "
        "waited for a CPU: worker %.1f ms, sender %.1f ms; taken by the host (steal) %.0f ms; load average %.2f\n",
        mode.name, interval_ms, presses.size(), ratio, calls.size(),
        presses.size() + static_cast<std::size_t>(releases), out_of_order, qn::test::mutter_order_warnings() - warnings,
        static_cast<double>(longest_us) / 1000.0, long_gaps, steps.size(), asked_steps,
        asked_steps - static_cast<long long>(steps.size()), longest_bus_gap * 1000.0, longest_burst,
        static_cast<double>(worker_waited) / 1e6, static_cast<double>(sender_waited) / 1e6, stolen, load_average());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        GnomePerson person;
        // The Activities overview is open after start-up; two Escapes close it.
        person.tap(qn::test::EVDEV_ESC);
        QThread::msleep(300);
        person.tap(qn::test::EVDEV_ESC);
        GnomeProgram program;
        bool asked = false;
        const Mode modes[] = {
            {"MouseClicker", DesktopProgram::NAV_MOUSE_CLICKER, "f6", "f7", "NotifyPointerButton", "button-press 1",
             "button-release 1"},
            {"KeyClicker", DesktopProgram::NAV_KEY_CLICKER, "f10", "f11", "NotifyKeyboardKeycode", "key-press 65 a",
             "key-release 65 a"},
        };
        for (const Mode& mode : modes) {
            click_in_window(person, mode.nav);
            for (const int interval_ms : {10, 1}) run(person, program, mode, interval_ms, asked);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "GNOME program benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
