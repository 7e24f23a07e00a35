#include <boost/stacktrace.hpp>

#include "app/call_stack.h"

namespace qn {

[[gnu::noinline]] CallStack capture_call_stack(std::size_t skip, std::size_t max_frames) {
    CallStack calls;
    // One more frame for this function itself.
    for (const boost::stacktrace::frame& frame : boost::stacktrace::stacktrace(skip + 1, max_frames)) {
        calls.push_back(frame.address());
    }
    return calls;
}

CallSite describe_call(const void* return_address) {
    // A return address lies past the call, and for a call that never returns (a throw) past the end of the
    // calling function; one byte back lies inside the call itself. libbacktrace gives "name at file:line" with
    // debug information, "name in module" or "address in module" without.
    const boost::stacktrace::frame call(static_cast<const char*>(return_address) - 1);
    return {call.name(), boost::stacktrace::to_string(call)};
}

}  // namespace qn
