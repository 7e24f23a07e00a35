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

#include "app/throw_trace.h"

namespace qn {
namespace {

// Frames above main belong to the C runtime's start-up and say nothing about the failure.
bool is_program_entry(const std::string& name) { return name == "main"; }

void write_frame(std::ostream& out, const boost::stacktrace::frame& frame) {
    // "name at file:line" with debug information, "name in module" or "address in module" without.
    out << "  " << boost::stacktrace::to_string(frame) << '\n';
}

void write_trace(std::ostream& out, const boost::stacktrace::stacktrace& trace) {
    if (trace.empty()) {
        out << "Call stack: not recorded\n";
        return;
    }
    // Captured innermost first; shown outermost first, starting at main when it is on the stack.
    std::size_t outermost = trace.size() - 1;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (is_program_entry(trace[i].name())) {
            outermost = i;
            break;
        }
    }
    out << "Call stack (outermost call first):\n";
    for (std::size_t i = outermost + 1; i-- > 0;) {
        write_frame(out, trace[i]);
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
