// The host's script error: what ThrowError raises and what callers catch.
#pragma once

#include <stdexcept>
#include <string>

namespace host {

class HostError : public std::runtime_error {
  public:
    explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

// The memory for a frame could not be had.
class OutOfMemory : public HostError {
  public:
    explicit OutOfMemory(const std::string& message) : HostError(message) {}
};

}  // namespace host
