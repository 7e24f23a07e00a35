#include "app/guardian.h"

namespace qn {

void start_guardian() {}

}  // namespace qn
