/*
 * A status from run_command ends the process; otherwise run_program gets a QuarnelloNeon factory.
 */
#include <memory>

#include "app/program.h"
#include "ui/quarnello_neon.h"

int main(int argc, char** argv) {
    if (auto status = qn::run_command(argc, argv)) return *status;
    return qn::run_program([] { return std::make_unique<qn::QuarnelloNeon>(); });
}
