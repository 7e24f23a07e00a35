/*
 * Starts programs as child processes for tests and reports how they end. One class prepares
 * arguments, environment and output paths, forks, and in the child redirects output before it
 * execs the program; the parent keeps the pid and later reads the output files. Polling for the
 * end goes through a single non-blocking wait, whose result is stored because a child can be
 * reaped only once. A second class runs an Xvfb server and does not finish construction until the
 * server has reported its display number.
 */
#include "app_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace qn::test {
namespace {

// A NULL-terminated array of pointers into `texts`, for exec; valid while `texts` lives unchanged. Built before
// fork: after it only async-signal-safe calls are allowed, and the test process may run threads of its own.
std::vector<char*> exec_array(std::vector<std::string>& texts) {
    std::vector<char*> array;
    // The pointers go into the strings themselves, so adding to `texts` afterwards could leave
    // them dangling; callers finish the list first.
    for (std::string& text : texts) {
        array.push_back(text.data());
    }
    array.push_back(nullptr);
    return array;
}

}  // namespace

AppProcess::AppProcess(const fs::path& program, const std::vector<std::string>& args, const fs::path& working_dir,
                       const std::vector<std::pair<std::string, std::string>>& env, Output output,
                       const fs::path& output_dir)
    : dir_(output_dir.empty() ? working_dir : output_dir) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = exec_array(argv_text);
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string line = *entry;
        bool replaced = false;
        for (const auto& [name, value] : env) {
            // The "=" keeps a name from matching a longer one: "HOME" replaces "HOME=/root" but
            // not "HOMEPAGE=x".
            replaced = replaced || line.starts_with(name + "=");
        }
        if (!replaced) {
            env_text.push_back(line);
        }
    }
    for (const auto& [name, value] : env) {
        // An inherited entry was already dropped above, so skipping an empty value here removes
        // the variable altogether.
        if (!value.empty()) {
            env_text.push_back(name + "=" + value);
        }
    }
    std::vector<char*> envp = exec_array(env_text);
    const std::string out_path = (dir_ / "stdout.txt").string();
    const std::string err_path = (dir_ / "stderr.txt").string();

    int unread[2] = {-1, -1};
    if (output == Output::closed_pipe) {
        if (pipe(unread) != 0) {
            throw std::runtime_error("pipe failed");
        }
        close(unread[0]);  // before the start: the program never has a reader
    }
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // A job of its own, as a shell starts it: a kill of its process group reaches it and what it started.
        setpgid(0, 0);
        // Both files are opened before chdir, so a relative output directory is resolved against
        // the test's own directory. A relative program path is resolved after it, against
        // `working_dir`.
        int out =
            output == Output::closed_pipe ? unread[1] : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
            chdir(working_dir.c_str()) != 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers the child copied from the test process.
        _exit(127);
    }
    if (output == Output::closed_pipe) {
        close(unread[1]);
    }
}

AppProcess::~AppProcess() {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

void AppProcess::reap(int status) {
    ended_ = true;
    if (WIFEXITED(status)) {
        exit_status_ = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal_ = WTERMSIG(status);
    }
}

bool AppProcess::running() {
    if (ended_) {
        return false;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reap(status);
    }
    return !ended_;
}

std::optional<int> AppProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // running() is asked before the clock, so an exit during the last 20 ms sleep still counts,
    // and a zero timeout still checks once.
    while (running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended_ || signal_ != 0) {
        return std::nullopt;
    }
    return exit_status_;
}

std::string AppProcess::out() const { return read_text(dir_ / "stdout.txt"); }
std::string AppProcess::err() const { return read_text(dir_ / "stderr.txt"); }

PrivateXServer::PrivateXServer(const std::vector<std::string>& args) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argv_text{
        "Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv = exec_array(argv_text);
    pid_ = fork();
    if (pid_ == 0) {
        close(pipe_fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDERR_FILENO);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    // While the parent held this end open, the read below would never see end of file if Xvfb
    // exited without writing.
    close(pipe_fds[1]);
    // Xvfb writes the number once it accepts clients; a closed pipe without it means it did not start.
    std::string number;
    char c = 0;
    // Reads up to the line end: "99\n" gives the display ":99". After a failed fork there is no
    // writer, so the number stays empty and the check below throws.
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipe_fds[0]);
    if (pid_ < 0 || number.empty()) {
        throw std::runtime_error("Xvfb did not start");
    }
    display_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

int run_command(const std::string& command_line) {
    int status = std::system(command_line.c_str());
    // "exit 3" gives 3; a shell ended by a signal gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qn::test
