/*
 * Starts a program directly with its arguments and gathers what it prints through one pipe, then
 * its exit status. The PATH search comes first, so that a missing program is told apart from one
 * that ran and failed: found stays false only in the first case.
 */
#include "checker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

bool on_path(const std::string &program)
{
    const char *path = getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The bound is inclusive so that the last folder, which no colon follows, ends the loop: in
    // "/usr/bin:/bin" the starts are 0 and 9, then 14 passes the size of 13.
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string candidate = folders.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

CheckerRun run_checker(const std::string &program, const std::vector<std::string> &args)
{
    CheckerRun run;
    if (!on_path(program))
        return run;
    run.found = true;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return run;
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    // The argument array must end in a null pointer. The others borrow the text of program and
    // args, which outlive the spawn call.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must go before the reading starts, or read would never report end of
    // file and the loop would hang.
    close(pipe_fds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t got;
        // Reads to the end before waiting: a child that fills the pipe blocks until someone reads,
        // so waiting first could deadlock.
        while ((got = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            run.output.append(buffer, static_cast<size_t>(got));
        int status = 0;
        waitpid(pid, &status, 0);
        // A child ended by a signal has no exit status and gives -1, as does one that could not be
        // started.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(pipe_fds[0]);
    return run;
}

bool checker_missing_allowed(const std::string &program)
{
    const char *ci = getenv("CI");
    // Only the exact value "true" makes a missing checker a failure; with CI unset or "1" the test
    // may skip.
    if (ci && strcmp(ci, "true") == 0) {
        ADD_FAILURE() << program << " is not installed";
        return false;
    }
    return true;
}
