#include "app/crash_log.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "app/throw_trace.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <csignal>

#include "app/crash_log_file.h"
#endif

namespace qn {
namespace {

std::string demangle(const char* name) {
    int status = 0;
    // The demangler hands back memory of malloc.
    const std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && plain != nullptr ? std::string(plain.get()) : std::string(name);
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

std::string describe_failure(const CallStack& trace, const std::string& what) {
    std::ostringstream text;
    write_trace(text, trace);
    text << what << '\n';
    return text.str();
}

std::string describe_current_exception() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    const void* object = nullptr;
    std::string message;
    try {
        throw;
    } catch (const std::exception& e) {
        // The throw was recorded under the complete object; `e` lies inside it wherever std::exception is not
        // its first base.
        object = dynamic_cast<const void*>(&e);
        message = e.what();
    } catch (...) {
        // Not a std::exception: there is no message, and only the thread's latest throw can be its trace.
    }
    std::string what = type != nullptr ? demangle(type->name()) : std::string("unknown failure");
    if (!message.empty()) {
        what += ": " + message;
    }
    return describe_failure(recorded_throw_trace(object), what);
}

namespace {

#if defined(_WIN32)
// A new file of our own, opened for writing in text mode; never one that exists already.
std::FILE* create_new(const std::filesystem::path& path) {
    int fd = _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "w");
    if (file == nullptr) _close(fd);
    return file;
}

// Written beside the log and then renamed over it: the log's name never points at a half-written file, an
// earlier log is replaced as a whole, and a symbolic link standing at the name is replaced, not followed.
// `created` says whether the folder took a new file at all.
std::error_code write_log_in(const std::filesystem::path& folder, const std::string& text, bool& created) {
    namespace fs = std::filesystem;
    const fs::path log = folder / std::string(CRASH_LOG_NAME);
    std::FILE* file = nullptr;
    fs::path temp;
    for (int attempt = 0; file == nullptr; ++attempt) {
        temp = log;
        temp += ".tmp" + std::to_string(_getpid()) + "_" + std::to_string(attempt);
        errno = 0;
        file = create_new(temp);
        if (file == nullptr && (errno != EEXIST || attempt == 99)) return {errno, std::generic_category()};
    }
    created = true;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const int write_errno = errno;
    const bool closed = std::fclose(file) == 0;
    const int close_errno = errno;
    std::error_code error;
    if (!written || !closed) {
        const int code = !written ? write_errno : close_errno;
        error.assign(code != 0 ? code : EIO, std::generic_category());
    } else {
        fs::rename(temp, log, error);
        if (!error) return {};
    }
    std::error_code ignored;
    fs::remove(temp, ignored);
    return error;
}

// In the working folder, or where that cannot take it, in the user's local application data folder; `elsewhere`
// then names the log.
std::error_code write_log(const std::string& text, std::string& elsewhere) {
    namespace fs = std::filesystem;
    bool created = false;
    const std::error_code here = write_log_in(fs::path(), text, created);
    if (!here || created) return here;
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (local == nullptr || *local == L'\0') return here;
    const fs::path folder = fs::path(local) / "quarnello-neon";
    std::error_code made;
    fs::create_directories(folder, made);
    if (write_log_in(folder, text, created)) return here;
    try {
        elsewhere = (folder / std::string(CRASH_LOG_NAME)).string();
    } catch (...) {
        // A name the console's code page cannot show.
        elsewhere = "%LOCALAPPDATA%\\quarnello-neon\\" + std::string(CRASH_LOG_NAME);
    }
    return {};
}
#else
// `elsewhere` names the log when the working folder could not take it.
std::error_code write_log(const std::string& text, std::string& elsewhere) {
    CrashLogFile file;
    if (!open_crash_log(file)) return {errno, std::generic_category()};
    const char* left = text.data();
    std::size_t count = text.size();
    while (count > 0) {
        const ssize_t written = ::write(file.fd, left, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            const int code = written < 0 ? errno : EIO;
            abandon_crash_log(file);
            return {code, std::generic_category()};
        }
        left += written;
        count -= static_cast<std::size_t>(written);
    }
    if (const int code = finish_crash_log(file)) return {code, std::generic_category()};
    if (file.folder[0] != '\0') elsewhere = file.log;
    return {};
}

// A console on a closed pipe must not end the program before its log is written.
class NoPipeSignal {
public:
    NoPipeSignal() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~NoPipeSignal() { sigaction(SIGPIPE, &previous_, nullptr); }
    NoPipeSignal(const NoPipeSignal&) = delete;
    NoPipeSignal& operator=(const NoPipeSignal&) = delete;

private:
    struct sigaction previous_ {};
};
#endif

}  // namespace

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
    return report_failure(failure, console, errors);
}

GuardResult report_failure(const std::string& failure, std::ostream& console, std::ostream& errors) {
#if !defined(_WIN32)
    const NoPipeSignal no_pipe_signal;
#endif
    console << '\n' << CRASH_BANNER << '\n' << failure << '\n' << std::flush;

    std::string elsewhere;
    if (std::error_code error = write_log(failure, elsewhere)) {
        errors << "The crash log " << CRASH_LOG_NAME << " could not be written: " << error.message() << '\n'
               << std::flush;
        return GuardResult::log_failed;
    }
    if (!elsewhere.empty()) {
        errors << "The working folder cannot take the crash log; it is at " << elsewhere << '\n' << std::flush;
    }
    return GuardResult::failure_logged;
}

int exit_status(GuardResult result) { return result == GuardResult::completed ? 0 : 1; }

}  // namespace qn
