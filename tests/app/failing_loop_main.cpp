// The program's entry with a window whose event loop lets a failure out once an action runs: the failure must
// reach the crash log after the window, and with it the engine, has been taken down, so that nothing the action
// holds stays pressed.
#include <QTimer>
#include <memory>
#include <stdexcept>

#include "app/program.h"
#include "ui/quarnello_neon.h"

[[gnu::noinline]] void fail_inside_the_event_loop() { throw std::logic_error("a task of the event loop failed"); }

int main() {
    return qn::run_program([] {
        auto window = std::make_unique<qn::QuarnelloNeon>();
        // Not through the window's own handlers, which report a failure and go on: this one leaves the loop.
        auto* watch = new QTimer(window.get());
        // A second into the action, so that the test has seen the button go down before it comes up again.
        QObject::connect(watch, &QTimer::timeout, [state = &window->state(), ticks_running = 0]() mutable {
            // `clicking` is written only on this thread.
            ticks_running = state->clicking ? ticks_running + 1 : 0;
            if (ticks_running >= 10) {
                fail_inside_the_event_loop();
            }
        });
        watch->start(100);
        return std::unique_ptr<QWidget>(std::move(window));
    });
}
