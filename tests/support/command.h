// The kestrova command run as a process, in a temporary folder of its own.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Result {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string err;
    long max_rss_kib = 0;  // the process's peak resident memory
};

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
mode_t ModeOf(const std::filesystem::path& path);
int StatusOf(int wait_status);

// Polls `condition` every 10 ms for up to 5 s: whether it came true.
bool WaitFor(const std::function<bool()>& condition);

// The built command with `args` as a child process reading a pipe the test
// feeds, its standard output on the descriptor `out` (/dev/null when -1), its
// standard error discarded, the signals `ignored` ignored as nohup or a
// shell's background job would start it, and no core file written. A run
// still going when this ends is killed.
class FedRun {
  public:
    explicit FedRun(const std::vector<std::string>& args, int out = -1,
                    const std::vector<int>& ignored = {});
    ~FedRun();
    FedRun(const FedRun&) = delete;
    FedRun& operator=(const FedRun&) = delete;

    // Writes all of `bytes` to the command's standard input.
    bool Feed(const std::string& bytes);
    // Closes the command's standard input: the stream ends.
    void EndInput();
    // The status of a run that ends by itself within `seconds`.
    std::optional<int> WaitForEnd(int seconds);
    // The peak resident memory of the command so far (since its exec, so
    // none of the test's own), while it runs; -1 once it has ended.
    long PeakResidentKib() const;
    // Sends `signal`, and does not wait.
    void Signal(int signal);
    // Sends `signal`, then waits: the status.
    int Stop(int signal);

  private:
    pid_t pid_ = -1;
    int feed_ = -1;  // the write end of the command's standard input
};

class Cli : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path Path(const std::string& name) const { return dir_ / name; }

    // Runs `argv` with standard input from `in` and standard output to `out`.
    Result Run(const std::vector<std::string>& argv, const std::filesystem::path& in = "/dev/null",
               const std::filesystem::path& out = "/dev/null") const;
    // The built command with `args`.
    Result Kestrova(std::vector<std::string> args, const std::filesystem::path& in = "/dev/null",
                    const std::filesystem::path& out = "/dev/null") const;
    // A bash command line, run in the folder.
    Result Shell(const std::string& command) const;
    // The names in the folder, sorted.
    std::vector<std::string> Files() const;

    std::filesystem::path dir_;
};

}  // namespace testing_support
