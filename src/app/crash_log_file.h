#pragma once

#include <cstddef>

namespace qn {

// Where a crash log goes on a POSIX system, and how it is written there, so that no name the log passes through
// can make it write into another file: every file is created new (O_EXCL, O_NOFOLLOW) under a name of its own
// and then renamed over the log, which replaces a link standing at the log's name instead of following it; a log
// of another user (or anything but a file or link of ours) is not replaced.
//
// Everything here but prepare_crash_log_folders() is async-signal-safe: the fatal-signal handler uses it.

// Finds the folder for a log that cannot lie in the working folder: $XDG_STATE_HOME/quarnello-neon, by default
// ~/.local/state/quarnello-neon. Call once at start-up, before any signal handler may need it.
void prepare_crash_log_folders();

// A crash log being written: the open descriptor of its new file and the names involved.
struct CrashLogFile {
    int fd = -1;
    char folder[1024] = {};  // "" for the working folder
    char temp[1200] = {};
    char log[1200] = {};
};

// Opens a new file for the log in the working folder, or, where that folder cannot take it, in the state folder
// (made when missing). False, with errno set from the working folder's attempt, when neither can.
bool open_crash_log(CrashLogFile& file);
// Closes the file and puts it in the log's place. Returns 0 or an errno value; on failure the new file is removed.
int finish_crash_log(CrashLogFile& file);
// Closes and removes a file that is not to become the log.
void abandon_crash_log(CrashLogFile& file);

}  // namespace qn
