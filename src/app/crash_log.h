#pragma once

#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "app/call_stack.h"

namespace qn {

inline constexpr std::string_view CRASH_BANNER = "=== EIN FEHLER IST AUFGETRETEN ===";
// Relative on purpose: the log lies in the working directory of the process.
inline constexpr std::string_view CRASH_LOG_NAME = "quarnello_error_log.txt";

// The failure being handled, as text: the calls that led to it, outermost first, down to the throwing
// function, then its demangled type and its message, ending with a line end. Only valid inside a catch block.
std::string describe_current_exception();

// A failure as text: its call stack (innermost first, as captured), shown outermost first, then `what` (its kind
// and message) and a line end.
std::string describe_failure(const CallStack& trace, const std::string& what);

enum class GuardResult {
    completed,       // the body returned
    failure_logged,  // a failure escaped the body; banner, text and log file are written
    log_failed,      // as failure_logged, but the log file could not be written (said on `errors`)
};

// Runs `body`. A failure that escapes it is shown on `console` after an empty line and the banner, followed by
// one more line end, and written alone into CRASH_LOG_NAME in the working directory, replacing an earlier log
// (through a new file beside it that is renamed over it).
// A forced unwind (thread cancellation) is not a failure and passes through.
GuardResult run_guarded(const std::function<void()>& body, std::ostream& console = std::cout,
                        std::ostream& errors = std::cerr);

// What run_guarded does with a failure that escaped: `failure` on `console` after an empty line and the banner, and
// alone in the log file. Returns failure_logged or log_failed.
GuardResult report_failure(const std::string& failure, std::ostream& console = std::cout,
                           std::ostream& errors = std::cerr);

// 0 when the body completed; 1 after a failure, logged or not, so shells and launchers see that it failed.
int exit_status(GuardResult result);

}  // namespace qn
