#include "app/crash_log.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
#include <typeinfo>
#include <vector>

#include "app/throw_trace.h"

namespace qn {
namespace {

std::string demangle(const char* name) {
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string text = status == 0 && plain != nullptr ? plain : name;
    std::free(plain);
    return text;
}

// The glue inside std::function and std::invoke between two calls of ours says nothing about the failure.
bool is_call_plumbing(const std::string& name) {
    return name.starts_with("std::function<") || name.starts_with("std::_Function_handler<") ||
           name.find("std::__invoke") != std::string::npos;
}

void write_trace(std::ostream& out, const CallStack& trace) {
    if (trace.empty()) {
        out << "Call stack: not recorded\n";
        return;
    }
    std::vector<CallSite> calls;
    for (const void* return_address : trace) {
        calls.push_back(describe_call(return_address));
        // Frames above main belong to the C runtime's start-up and say nothing about the failure.
        if (calls.back().function == "main") {
            break;
        }
    }
    // Captured innermost first; shown outermost first.
    out << "Call stack (outermost call first):\n";
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        if (!is_call_plumbing(call->function)) {
            out << "  " << call->text << '\n';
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
    text << (type != nullptr ? demangle(type->name()) : std::string("unknown failure"));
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
