#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.h"

namespace qn::test {

// A program under test, started in a working directory of its own with its output caught in files there, in a
// process group of its own (its pid), as a shell starts a job.
// A process still running when this is destroyed is killed, so a failing test leaves nothing behind.
class AppProcess {
public:
    // How standard output leaves the program: into out(), or into a pipe nobody reads any more (a pager quit).
    enum class Output { file, closed_pipe };
    // `env` entries are set (or, with an empty value, removed) in the child only. The output files lie in
    // `output_dir`, by default the working directory.
    AppProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
               const std::filesystem::path& working_dir,
               const std::vector<std::pair<std::string, std::string>>& env = {}, Output output = Output::file,
               const std::filesystem::path& output_dir = {});
    ~AppProcess();
    AppProcess(const AppProcess&) = delete;
    AppProcess& operator=(const AppProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // The exit status once the process has ended by itself, or nothing when it is still running after `timeout`
    // or was ended by a signal (then `signal()` says which).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    int signal() const { return signal_; }
    std::string out() const;
    std::string err() const;

private:
    void reap(int status);

    pid_t pid_ = -1;
    bool ended_ = false;
    int exit_status_ = -1;
    int signal_ = 0;
    std::filesystem::path dir_;
};

// An Xvfb of the test's own, on a display number it picks itself (-displayfd), with `args` added.
class PrivateXServer {
public:
    explicit PrivateXServer(const std::vector<std::string>& args);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    const std::string& display() const { return display_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

// Runs a shell command line and returns its exit status.
int run_command(const std::string& command_line);

}  // namespace qn::test
