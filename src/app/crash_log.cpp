#include "app/crash_log.h"

#include <cxxabi.h>

#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "app/throw_trace.h"

namespace qn {
namespace {

// Every recorded address is a return address, which for a call that never returns (a throw) lies past the end
// of the calling function; one byte back lies inside the call itself.
boost::stacktrace::frame call_site(const boost::stacktrace::frame& frame) {
    return boost::stacktrace::frame(static_cast<const char*>(frame.address()) - 1);
}

// The glue inside std::function and std::invoke between two calls of ours says nothing about the failure.
bool is_call_plumbing(const std::string& name) {
    return name.starts_with("std::function<") || name.starts_with("std::_Function_handler<") ||
           name.find("std::__invoke") != std::string::npos;
}

void write_trace(std::ostream& out, const boost::stacktrace::stacktrace& trace) {
    if (trace.empty()) {
        out << "Call stack: not recorded\n";
        return;
    }
    std::vector<boost::stacktrace::frame> calls;
    for (const boost::stacktrace::frame& frame : trace) {
        calls.push_back(call_site(frame));
        // Frames above main belong to the C runtime's start-up and say nothing about the failure.
        if (calls.back().name() == "main") {
            break;
        }
    }
    // Captured innermost first; shown outermost first. "name at file:line" with debug information, "name in
    // module" or "address in module" without.
    out << "Call stack (outermost call first):\n";
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (!is_call_plumbing(call->name())) {
            out << "  " << boost::stacktrace::to_string(*call) << '\n';
        }
    }
}

}  // namespace

std::string describe_current_exception() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    const void* object = nullptr;
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        object = &e;
        message = e.what();
    } catch (...) {
        // Not a std::exception: there is no message, and only the thread's latest throw can be its trace.
    }
    std::ostringstream text;
    write_trace(text, recorded_throw_trace(object));
    text << (type != nullptr ? boost::core::demangle(type->name()) : std::string("unknown failure"));
    if (!message.empty()) {
        text << ": " << message;
    }
    text << '\n';
    return text.str();
}

GuardResult run_guarded(const std::function<void()>& body, std::ostream& console, std::ostream& errors) {
    std::string failure;
    try {
        body();
        return GuardResult::completed;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        failure = describe_current_exception();
    }
    console << '\n' << CRASH_BANNER << '\n' << failure << '\n' << std::flush;

    std::ofstream log{std::string(CRASH_LOG_NAME), std::ios::out | std::ios::trunc};
    if (log) {
        log << failure;
        log.close();
    }
    if (!log) {
        errors << "The crash log " << CRASH_LOG_NAME << " could not be written: " << std::strerror(errno) << '\n'
               << std::flush;
        return GuardResult::log_failed;
    }
    return GuardResult::failure_logged;
}

int exit_status(GuardResult result) { return result == GuardResult::log_failed ? 1 : 0; }

}  // namespace qn
