/*
 * Runs python3 as a child process and collects its standard output through a pipe. The output is
 * read to its end before the child is waited for, so a script that prints more than the pipe holds
 * cannot block both sides. The availability check is itself such a run, of a one-line script.
 */
#include "tests/support/Python.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vltest {

bool pythonAvailable() {
    // Python is started for this once per process, on the first call; print adds the newline
    // compared here.
    static const bool available = runPython("print('ok')").value_or("") == "ok\n";
    return available;
}

std::optional<std::string> runPython(const std::string& script,
                                     const std::vector<std::string>& arguments) {
    int out[2];
    if (::pipe(out) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> words = {"python3", "-c", script};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers reach into the strings of words, which must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    // posix_spawnp returns its error number; with no child started there is nothing to wait for.
    if (spawned != 0) {
        return std::nullopt;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    return output;
}

}  // namespace vltest
