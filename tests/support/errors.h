// The message of the host error an action raises.
#pragma once

#include <functional>
#include <string>

#include "host/host_error.h"

namespace testing_support {

inline std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const host::HostError& error) {
        return error.what();
    }
    return "no error";
}

}  // namespace testing_support
