// A problem with what the user gave the command (exit status 2), other than
// the options themselves.
#pragma once

#include <stdexcept>
#include <string>

namespace cli {

class InputError : public std::runtime_error {
  public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace cli
