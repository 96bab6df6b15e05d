// Script function signatures and the binding of call arguments to them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/plugin_api.h"

namespace host {

struct Parameter {
    std::string name;  // empty for a positional parameter
    char type;         // c clip, i int, b bool, f float, s string
    bool optional;
};

// Parses "c[pass1]i[w]i...": a type letter per parameter, each optional one
// preceded by its name in brackets. Throws HostError on a malformed signature.
std::vector<Parameter> ParseSignature(std::string_view signature);

// One value per parameter, in signature order; absent optional arguments stay
// undefined. Positional arguments come first, then named ones (names[i] null
// means positional). Throws HostError naming the function and the argument.
std::vector<AVSValue> BindArguments(std::string_view function,
                                    const std::vector<Parameter>& parameters,
                                    std::span<const AVSValue> args,
                                    std::span<const char* const> names);

}  // namespace host
