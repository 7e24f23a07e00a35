// The whole program with its window on a private headless sway (run inside tests/platform/wayland/with-sway.sh),
// at a 1 ms interval for 10 s, in Mouse Clicker and in Key Clicker. A person types the interval into the window;
// the start and stop keys arrive as the desktop's shortcuts hand them over (quarnello-neon --key NAME). The
// witness is the Wayland tests' probe window, full-screen over the program, which stamps each press on arrival.
//   rate: presses per second between the first and the last, as a ratio to the rate the interval asks for
//   shortcut to key: from the start of a shortcut's command (quarnello-neon --key f12, a key that does nothing
//   here) to its end, by which the program has heard and handled the key, since it answers only then; beside it
//   the same call made by busctl, and by the window program itself (what the command on PATH cost before it was
//   a launcher of its own). Idle, and while Mouse Clicker runs at 1 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop_program.h"
#include "platform/wayland/wayland_input_synthesizer.h"
#include "probe_witness.h"

namespace {

using qn::test::DesktopProgram;
constexpr int RUN_MS = 10000;
constexpr double INTERVAL_MS = 1;

// The probe window, full-screen: every click and key of the program lands on it.
class Witness : public qn::bench::ProbeWitness {
public:
    // The pointer enters the window once it moves.
    Witness() : ProbeWitness({}, [](int) { qn::test::sway_command(QStringLiteral("seat - cursor move 1 1")); }) {}
};

// What a desktop shortcut runs: the command on PATH.
void shortcut(const char* key) {
    qn::test::run_tool(QStringLiteral(QN_LAUNCHER_PATH), {QStringLiteral("--key"), QString::fromLatin1(key)});
}

// Milliseconds from the start of a command to its successful end.
double command_ms(const QString& program, const QStringList& args) {
    QProcess command;
    QElapsedTimer timer;
    timer.start();
    command.start(program, args);
    if (!command.waitForFinished(10000) || command.exitCode() != 0) {
        throw std::runtime_error(program.toStdString() + " failed: " + command.readAllStandardError().toStdString());
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

void shortcut_to_key(const char* when, const std::function<void(int)>& meanwhile = {}) {
    constexpr int ROUNDS = 15;
    std::vector<double> ours;
    std::vector<double> window_program;
    std::vector<double> busctl;
    const QStringList key = {QStringLiteral("--key"), QStringLiteral("f12")};
    for (int i = 0; i < ROUNDS; ++i) {
        ours.push_back(command_ms(QStringLiteral(QN_LAUNCHER_PATH), key));
        window_program.push_back(command_ms(QStringLiteral(QN_APP_PATH), key));
        busctl.push_back(
            command_ms(QStringLiteral("busctl"),
                       {QStringLiteral("--user"), QStringLiteral("call"), QStringLiteral("example.quarnello.neon"),
                        QStringLiteral("/example/quarnello/neon"), QStringLiteral("example.quarnello.neon.Keys"),
                        QStringLiteral("Press"), QStringLiteral("s"), QStringLiteral("f12")}));
        if (meanwhile) meanwhile(50);
    }
    const auto print = [&](const char* who, std::vector<double>& ms) {
        std::sort(ms.begin(), ms.end());
        std::printf("sway shortcut to key, %-22s %-28s median %6.1f ms, fastest %6.1f, slowest %6.1f (%d rounds)\n",
                    when, who, ms[ms.size() / 2], ms.front(), ms.back(), ROUNDS);
    };
    print("quarnello-neon --key f12", ours);
    print("busctl ... Press s f12", busctl);
    print("window program --key f12", window_program);
    std::fflush(stdout);
}

void set_interval_ms(DesktopProgram& program, qn::InputSynthesizer& keyboard, const char* ms) {
    program.click(DesktopProgram::MS_FIELD);
    keyboard.tap_key("end");
    for (int i = 0; i < 5; ++i) keyboard.tap_key("backspace");
    for (const char* c = ms; *c != '\0'; ++c) keyboard.tap_key(std::string(1, *c));
    program.click(DesktopProgram::BACKGROUND);
}

void run(const char* mode, const char* start, const char* stop, const char* counted, bool time_shortcuts = false) {
    Witness witness;
    shortcut(start);
    if (time_shortcuts) {
        // Also reads what arrives meanwhile, so the witness never holds the program up.
        shortcut_to_key("while it clicks at 1 ms", [&](int ms) { witness.keep_reading(ms); });
    }
    witness.keep_reading(RUN_MS);
    shortcut(stop);
    witness.keep_reading(500);
    const std::vector<long long> at = witness.times_of(counted);
    double ratio = 0;
    if (at.size() >= 2) {
        const double achieved =
            static_cast<double>(at.size() - 1) / (static_cast<double>(at.back() - at.front()) / 1e6);
        ratio = achieved / (1000.0 / INTERVAL_MS);
    }
    std::printf("sway %-12s %4g ms  program: %6zu presses, rate ratio %.5f%s\n", mode, INTERVAL_MS, at.size(), ratio,
                time_shortcuts ? " (shortcut commands in its first seconds)" : "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        // The person's keyboard, which types the interval; it exists before the window, as the seat needs.
        qn::WaylandInputSynthesizer keyboard;
        DesktopProgram program(QN_APP_PATH, false);
        set_interval_ms(program, keyboard, "1");
        qn::test::sway_command(QStringLiteral(R"(for_window [app_id="wayland-probe"] fullscreen enable)"));
        shortcut_to_key("idle");
        run("MouseClicker", "f6", "f7", "button-press 1", true);
        // The probe is gone, so the window shows again for the person's click on Key Clicker.
        if (!program.select_mode(DesktopProgram::NAV_KEY_CLICKER)) throw std::runtime_error("Key Clicker not selected");
        run("KeyClicker", "f10", "f11", "key-press 65 a");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Wayland program benchmark failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
