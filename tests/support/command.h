// The kestrova command run as a process, in a temporary folder of its own.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <filesystem>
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
