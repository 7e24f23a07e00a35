#include "app/fatal_signal.h"

namespace qn {

void catch_fatal_signals() {}

}  // namespace qn
