// The stream the command reads: a file it opens, or standard input for "-".
#pragma once

#include <string>

namespace cli {

class Input {
  public:
    // Throws InputError when `path` cannot be opened or is a directory (for
    // "-", when standard input is one).
    explicit Input(const std::string& path);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    int fd() const { return fd_; }
    // How messages name the input: "standard input", "\"in.y4m\"".
    const std::string& described() const { return described_; }

  private:
    std::string described_;
    int fd_;
    bool owned_ = false;  // fd_ is ours to close
};

}  // namespace cli
