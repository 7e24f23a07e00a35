// The program's entry with a window factory that fails after the window and its threads are up: the failure
// must reach the crash log, and the half-finished window must still end its engine so the process can exit.
#include <memory>
#include <stdexcept>

#include "app/program.h"
#include "ui/quarnello_neon.h"

[[gnu::noinline]] std::unique_ptr<QWidget> build_window_then_fail() {
    auto window = std::make_unique<qn::QuarnelloNeon>();
    throw std::runtime_error("the window could not be finished");
}

int main() { return qn::run_program(build_window_then_fail); }
