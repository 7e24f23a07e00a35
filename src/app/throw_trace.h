#pragma once

#include "app/call_stack.h"

namespace qn {

// The call stack at the moment an exception was thrown, recorded by the throw itself: by the time a handler
// runs, the stack it came from has unwound. Recorded per thread for the last few throws of that thread.
//
// `thrown_object` is the exception object (the address of what a `catch (const T& e)` binds to); nullptr asks
// for the thread's most recent throw. The trace is empty when nothing was recorded for it (an exception
// carried over from another thread, or a platform without throw interposition).
CallStack recorded_throw_trace(const void* thrown_object);

}  // namespace qn
