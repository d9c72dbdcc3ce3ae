// posix_spawnp with the children's output in files, so that a long-running child never
// blocks on a pipe nobody reads.
#include "host/farm/processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

// Starts programs with their streams tied to files and reduces the way they end to one number.
// startProcess returns at once, and its pid then goes to processEnded for a look or to waitProcess
// for a blocking wait; whichever reports the end also reaps the child, so that pid must not be
// asked about again. runCommand goes the whole way itself, with two temporary files for the
// output.
extern char** environ;

namespace vellara::host {
namespace {

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by signal 9 gives 137, the number a shell would show.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::string& errPath,
            int flags) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, so argv must outlive the spawn call, and it needs
    // at least one word because args[0] names the program.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error instead of setting errno, so it is copied there for the
    // caller, after the cleanup that could change errno.
    if (r != 0) {
        errno = r;
        return -1;
    }
    return pid;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string ownProgramPath() {
    char path[PATH_MAX];
    // readlink writes no closing null, so the string is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "vellara";
    return std::string(path, static_cast<size_t>(n));
}

pid_t startProcess(const std::vector<std::string>& argv, const std::string& logPath) {
    // Both streams append to one file: O_APPEND keeps their lines whole.
    return spawn(argv, logPath, logPath, O_APPEND);
}

std::optional<int> processEnded(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return exitCodeOf(status);
    // A pid that cannot be waited for counts as ended with -1; otherwise a polling caller would
    // wait for it forever.
    if (r < 0) return -1;
    return std::nullopt;
}

int waitProcess(pid_t pid) {
    int status = 0;
    // A signal handler may interrupt the wait, which then simply starts over.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return exitCodeOf(status);
}

CommandOutput runCommand(const std::vector<std::string>& argv) {
    char outName[] = "/tmp/vellara-command-out-XXXXXX";
    char errName[] = "/tmp/vellara-command-err-XXXXXX";
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    CommandOutput result;
    if (outFd >= 0 && errFd >= 0) {
        const pid_t pid = spawn(argv, outName, errName, O_TRUNC);
        if (pid > 0) {
            result.exitCode = waitProcess(pid);
            // The files are read only after the child has ended, when its output is complete.
            result.out = readAll(outName);
            result.err = readAll(errName);
        }
    }
    if (outFd >= 0) {
        ::close(outFd);
        ::unlink(outName);
    }
    if (errFd >= 0) {
        ::close(errFd);
        ::unlink(errName);
    }
    return result;
}

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry stands for the current directory.
        const std::string file = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(file.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace vellara::host
