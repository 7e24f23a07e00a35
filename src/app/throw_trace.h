#pragma once

#include "app/call_stack.h"

namespace qn {

// The call stack at the moment an exception was thrown, recorded by the throw itself: by the time a handler
// runs, the stack it came from has unwound. Recorded per thread for the last few throws of that thread.
//
// `thrown_object` is the complete exception object (`dynamic_cast<const void*>(&e)` of what a catch binds to,
// which differs from `&e` when the caught type is not the first base of the thrown one); nullptr asks
// for the thread's most recent throw. The trace is empty when nothing was recorded for it (an exception
// carried over from another thread, or a platform without throw interposition).
CallStack recorded_throw_trace(const void* thrown_object);

}  // namespace qn
