#include <memory>

#include "app/program.h"
#include "ui/quarnello_neon.h"

int main() {
    return qn::run_program([] { return std::make_unique<qn::QuarnelloNeon>(); });
}
