/*
 * Runs the command-line program, and shell commands around it, as child processes and reports how
 * they ended. FedRun keeps one child alive while the test writes to its standard input, signals it
 * or reads its memory use; its `pid_` turns to -1 once the child has been waited for, which keeps
 * later calls from touching a process that is gone. Cli gives each test a temporary directory and
 * runs commands to their end.
 */
#include "tests/support/command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace testing_support {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Looks at a symbolic link itself, not at its target; 0 means that the path could not be examined.
mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Follows the shell's convention: a child killed by SIGKILL, signal 9, gives 137.
int StatusOf(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// Polls for about five seconds, with a last look after the final sleep.
bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

FedRun::FedRun(const std::vector<std::string>& args, int out, const std::vector<int>& ignored) {
    int feed[2];
    // Close-on-exec, so that the command holds no end but its own input.
    if (pipe2(feed, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // An ignored signal stays ignored across exec; a default one does not.
        for (const int signal_number : ignored)
            signal(signal_number, SIG_IGN);
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        // The copies dup2 makes are not close-on-exec, so they outlive execv.
        dup2(feed[0], 0);
        dup2(out >= 0 ? out : open("/dev/null", O_WRONLY), 1);
        dup2(open("/dev/null", O_WRONLY), 2);
        std::vector<char*> argv{const_cast<char*>(KESTROVA_CLI_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit leaves the buffers and exit handlers copied from the test process alone; 127 is
        // the shell's status for a command not found.
        _exit(127);
    }
    // With the read end held only by the command, a write after its end fails instead of filling
    // the pipe and blocking.
    close(feed[0]);
    feed_ = feed[1];
}

FedRun::~FedRun() {
    if (pid_ > 0) Stop(SIGKILL);
    if (feed_ >= 0) close(feed_);
}

bool FedRun::Feed(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take only part of the bytes, and it blocks while the pipe is full.
        const ssize_t n = write(feed_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

void FedRun::EndInput() {
    // Closing the write end is what the command sees as end of input. The -1 keeps the destructor
    // from closing the descriptor again.
    if (feed_ >= 0) close(std::exchange(feed_, -1));
}

std::optional<int> FedRun::WaitForEnd(int seconds) {
    int status = 0;
    for (int i = 0; i < seconds * 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return StatusOf(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The child is still running and `pid_` is kept, so it can be waited for again or stopped.
    return std::nullopt;
}

long FedRun::PeakResidentKib() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    // The number follows the six characters of "VmHWM:"; stol skips the blanks before it and stops
    // at the unit.
    for (std::string line; pid_ > 0 && std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

void FedRun::Signal(int signal) {
    // Without the test a `pid_` of -1 would signal every process the user may signal.
    if (pid_ > 0) kill(pid_, signal);
}

int FedRun::Stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    // Blocks until the child ends, however it takes the signal, and leaves no zombie.
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return StatusOf(status);
}

void Cli::SetUp() {
    char pattern[] = "/tmp/kestrova-cli-XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence an array rather than a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
}

void Cli::TearDown() {
    fs::remove_all(dir_);
}

Result Cli::Run(const std::vector<std::string>& argv, const fs::path& in,
                const fs::path& out) const {
    const fs::path err = Path("stderr.txt");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(in.c_str(), O_RDONLY), 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child; on Linux ru_maxrss is in KiB.
    wait4(pid, &status, 0, &usage);
    Result result{StatusOf(status), ReadFile(err), usage.ru_maxrss};
    // Removed so that Files() lists only what the command left.
    fs::remove(err);
    return result;
}

Result Cli::Kestrova(std::vector<std::string> args, const fs::path& in, const fs::path& out) const {
    args.insert(args.begin(), KESTROVA_CLI_PATH);
    return Run(args, in, out);
}

Result Cli::Shell(const std::string& command) const {
    // With pipefail a failure in any stage of a pipeline shows in the status.
    return Run({"bash", "-c", "set -o pipefail; cd '" + dir_.string() + "' || exit 1; " + command});
}

std::vector<std::string> Cli::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename());
    // A directory is listed in no particular order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
