#include "tests/support/command.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace testing_support {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

int StatusOf(int wait_status) {
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

void Cli::SetUp() {
    char pattern[] = "/tmp/kestrova-cli-XXXXXX";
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
    wait4(pid, &status, 0, &usage);
    Result result{StatusOf(status), ReadFile(err), usage.ru_maxrss};
    fs::remove(err);
    return result;
}

Result Cli::Kestrova(std::vector<std::string> args, const fs::path& in, const fs::path& out) const {
    args.insert(args.begin(), KESTROVA_CLI_PATH);
    return Run(args, in, out);
}

Result Cli::Shell(const std::string& command) const {
    return Run({"bash", "-c", "set -o pipefail; cd '" + dir_.string() + "' || exit 1; " + command});
}

std::vector<std::string> Cli::Files() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace testing_support
