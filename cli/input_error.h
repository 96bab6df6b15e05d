// Problems with what the user gave the command (exit status 2): the command
// line itself (UsageError, which points to --help), and the rest, its files
// and streams (InputError). The media module throws both across to the
// command (cli/media/media_files.h).
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

class UsageError : public std::runtime_error {
  public:
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

class InputError : public std::runtime_error {
  public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace cli
