#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qn {

// Return addresses of the calls on a thread's stack, innermost first.
using CallStack = std::vector<const void*>;

// The calling thread's stack, without the caller's own `skip` innermost frames (0 keeps the caller).
CallStack capture_call_stack(std::size_t skip, std::size_t max_frames);

// The stack of a thread stopped by a hardware exception, from its saved registers (a CONTEXT on Windows), the
// faulting instruction first. Walks the unwind tables, since the handler runs on top of the system's dispatcher.
CallStack call_stack_of_context(const void* context, std::size_t max_frames);

struct CallSite {
    std::string function;  // demangled, or empty when the binary names none
    std::string text;      // the line the crash log shows for this call
};

// The call that `return_address` returns from.
CallSite describe_call(const void* return_address);

}  // namespace qn
