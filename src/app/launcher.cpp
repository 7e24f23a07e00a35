// The command on PATH, which desktop shortcuts run. A shortcut's key (--key KEY) is handed over from here with
// libdbus alone: the window program maps Qt and ICU before main(), which takes longer than the call itself.
// Anything else runs the window program, which lies in the program folder at QN_PROGRAM_FROM_LAUNCHER, a path
// relative to this file's folder, the same in the build tree and after `cmake --install` to any prefix.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/wayland/key_command.h"

namespace {

// The folder of this executable as the kernel ran it, links resolved: a shortcut may name a link to it.
std::string own_folder() {
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--key") == 0) return qn::send_key_to_running_program(argv[2]);

    const std::string folder = own_folder();
    if (folder.empty()) {
        std::cerr << "quarnello-neon: cannot find where this command lies (no /proc?).\n";
        return 127;
    }
    std::string program = folder + "/" + QN_PROGRAM_FROM_LAUNCHER;
    // Without the "bin/.." between: the program's own path, as a crash report and `ps` show it.
    if (char* resolved = ::realpath(program.c_str(), nullptr)) {
        program = resolved;
        std::free(resolved);  // NOLINT(cppcoreguidelines-no-malloc): realpath's own memory
    }
    // The same process goes on as the program, so whoever started it (a shell, the desktop) waits for the window's
    // end and gets its exit status, and the desktop finds the program's path in /proc/PID/exe. Its own path as
    // argv[0]: a crash report names the file its addresses belong to, not this launcher.
    std::vector<char*> program_argv(argv, argv + argc + 1);
    program_argv[0] = program.data();
    ::execv(program.c_str(), program_argv.data());
    std::cerr << "quarnello-neon: cannot start " << program << ": " << std::generic_category().message(errno) << "\n";
    return 127;
}
