/*
 * Writes the log through a new file beside it that is renamed into place last.
 * prepare_crash_log_folders() stores the fallback folder and its path prefixes in static arrays,
 * so opening a log later needs neither the environment nor the heap. open_crash_log() tries the
 * working folder and then that fallback. The caller writes to the descriptor it gets and ends with
 * finish_crash_log() or, after a failed write, abandon_crash_log().
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/crash_log.h"
#include "app/crash_log_file.h"

namespace qn {
namespace {

char state_folder[1024] = {};
// The folders down to state_folder, each ending at one of these offsets, made where missing.
constexpr std::size_t MAX_STEPS = 32;
// Prefix lengths of state_folder, outermost first: "/h/.local/state/quarnello-neon" gives 2, 9,
// 15, 30.
std::size_t state_folder_steps[MAX_STEPS] = {};
std::size_t state_folder_step_count = 0;
std::atomic<unsigned> temp_counter{0};

// Appends `text` to `out` (of `size`, kept terminated); false when it does not fit.
bool append(char* out, std::size_t size, const char* text) {
    const std::size_t used = std::strlen(out);
    const std::size_t length = std::strlen(text);
    // The 1 is the terminator; when the text does not fit, `out` stays as it was.
    if (used + length + 1 > size) return false;
    std::memcpy(out + used, text, length + 1);
    return true;
}

bool append_number(char* out, std::size_t size, unsigned long number) {
    char digits[24];
    std::size_t count = 0;
    // Digits come out lowest first, so 407 is stored as 7, 0, 4 and turned round below; the do
    // loop makes 0 yield "0".
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    char text[24];
    for (std::size_t i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
    return append(out, size, text);
}

bool path_in(char* out, std::size_t size, const char* folder, const char* name) {
    out[0] = '\0';
    return (folder[0] == '\0' || (append(out, size, folder) && append(out, size, "/"))) && append(out, size, name);
}

// Expects file.folder to be set; returns 0 or an errno value. A name already taken, say by a file
// left from an earlier process with the same id, moves on to the next counter value.
int open_new_in(CrashLogFile& file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[128] = {};
        append(name, sizeof name, CRASH_LOG_NAME.data());
        append(name, sizeof name, ".tmp");
        append_number(name, sizeof name, static_cast<unsigned long>(getpid()));
        append(name, sizeof name, "_");
        append_number(name, sizeof name, temp_counter.fetch_add(1));
        if (!path_in(file.temp, sizeof file.temp, file.folder, name)) return ENAMETOOLONG;
        file.fd = open(file.temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (file.fd >= 0) break;
        if (errno != EEXIST) return errno;
    }
    if (file.fd < 0) return EEXIST;
    struct stat own {};
    // Asks the open descriptor, not the name, so the answer is about the very file that will be
    // written.
    if (fstat(file.fd, &own) != 0 || own.st_uid != geteuid() || !S_ISREG(own.st_mode)) {
        abandon_crash_log(file);
        return EPERM;
    }
    // The temporary name is this name plus a suffix, in a buffer of equal size, so what fitted
    // there fits here.
    return path_in(file.log, sizeof file.log, file.folder, CRASH_LOG_NAME.data()) ? 0 : ENAMETOOLONG;
}

void make_state_folder() {
    char path[sizeof state_folder];
    for (std::size_t step = 0; step < state_folder_step_count; ++step) {
        std::memcpy(path, state_folder, state_folder_steps[step]);
        path[state_folder_steps[step]] = '\0';
        // The result is not looked at: an existing folder is the usual case, and a real failure
        // shows when the file is opened.
        mkdir(path, 0700);
    }
}

}  // namespace

void prepare_crash_log_folders() {
    // NOLINTBEGIN(concurrency-mt-unsafe): read once at start-up.
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // NOLINTEND(concurrency-mt-unsafe)
    std::string folder;
    if (state != nullptr && state[0] == '/') {
        folder = state;
    } else if (home != nullptr && home[0] == '/') {
        folder = std::string(home) + "/.local/state";
    } else {
        return;
    }
    folder += "/quarnello-neon";
    // state_folder then stays empty, which open_crash_log() takes as having no fallback.
    if (folder.size() >= sizeof state_folder) return;
    std::memcpy(state_folder, folder.c_str(), folder.size() + 1);
    std::size_t steps[MAX_STEPS];
    std::size_t count = 0;
    // Walks from the end and stops before offset 0, so the root is never a step; past MAX_STEPS it
    // is the outermost folders that are left out.
    for (std::size_t at = folder.size(); at > 0; --at) {
        if ((at == folder.size() || folder[at] == '/') && count < MAX_STEPS) steps[count++] = at;
    }
    // Outermost first: each folder inside the one before.
    for (std::size_t step = 0; step < count; ++step) state_folder_steps[step] = steps[count - 1 - step];
    state_folder_step_count = count;
}

bool open_crash_log(CrashLogFile& file) {
    file.folder[0] = '\0';
    const int working = open_new_in(file);
    if (working == 0) return true;
    if (state_folder[0] != '\0') {
        make_state_folder();
        std::memcpy(file.folder, state_folder, sizeof state_folder);
        if (open_new_in(file) == 0) return true;
    }
    errno = working;
    return false;
}

int finish_crash_log(CrashLogFile& file) {
    // Cleared before closing, so a later abandon_crash_log() cannot close the number a second
    // time.
    const int fd = file.fd;
    file.fd = -1;
    // Closing can report a write error that was held back, so it must succeed before the old log
    // is replaced.
    if (close(fd) != 0) {
        const int error = errno;
        unlink(file.temp);
        return error;
    }
    // A log of someone else's, or a folder, stays: a link of ours is replaced, not followed.
    struct stat existing {};
    if (lstat(file.log, &existing) == 0 &&
        (existing.st_uid != geteuid() || !(S_ISREG(existing.st_mode) || S_ISLNK(existing.st_mode)))) {
        unlink(file.temp);
        return S_ISDIR(existing.st_mode) ? EISDIR : EPERM;
    }
    if (rename(file.temp, file.log) != 0) {
        const int error = errno;
        unlink(file.temp);
        return error;
    }
    return 0;
}

// May change errno, so a caller saves its own error code first.
void abandon_crash_log(CrashLogFile& file) {
    if (file.fd >= 0) close(file.fd);
    file.fd = -1;
    unlink(file.temp);
}

}  // namespace qn
