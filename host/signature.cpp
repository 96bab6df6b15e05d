/*
 * Turns a signature string into a list of parameters and fits the arguments of a call to that
 * list. ParseSignature runs when a function is registered; BindArguments then uses its result on
 * each call, with one slot per parameter, and checks values against the same type letters. The
 * helpers before them supply the type test and the wording of errors.
 */
#include "host/signature.h"

#include "host/host_error.h"

namespace host {

namespace {

const char* TypeName(char type) {
    switch (type) {
        case 'c':
            return "a clip";
        case 'i':
            return "an int";
        case 'b':
            return "a bool";
        case 'f':
            return "a float";
        case 's':
            return "a string";
    }
    return "a value";
}

const char* TypeOf(const AVSValue& value) {
    if (value.IsClip()) return "a clip";
    if (value.IsBool()) return "a bool";
    // The int test comes before the float test, so a value that passes both is called an int.
    if (value.IsInt()) return "an int";
    if (value.IsFloat()) return "a float";
    if (value.IsString()) return "a string";
    if (value.IsArray()) return "an array";
    return "nothing";
}

bool HasType(const AVSValue& value, char type) {
    switch (type) {
        case 'c':
            return value.IsClip();
        case 'i':
            return value.IsInt();
        case 'b':
            return value.IsBool();
        case 'f':
            return value.IsFloat();
        case 's':
            return value.IsString();
    }
    return false;
}

// Counts from 1 for the reader: an unnamed slot 0 is "argument 1".
std::string Describe(const Parameter& parameter, size_t index) {
    if (!parameter.name.empty()) return "argument \"" + parameter.name + "\"";
    return "argument " + std::to_string(index + 1);
}

}  // namespace

std::vector<Parameter> ParseSignature(std::string_view signature) {
    std::vector<Parameter> parameters;
    size_t i = 0;
    while (i < signature.size()) {
        Parameter parameter{{}, 0, false};
        if (signature[i] == '[') {
            const size_t close = signature.find(']', i);
            // An empty name is refused because it marks a positional parameter.
            if (close == std::string_view::npos || close == i + 1)
                throw HostError("malformed signature \"" + std::string(signature) + "\"");
            parameter.name = std::string(signature.substr(i + 1, close - i - 1));
            parameter.optional = true;
            i = close + 1;
        }
        // A name at the end of the signature, as in "c[w]", has no type letter and is malformed.
        if (i == signature.size() ||
            std::string_view("cibfs").find(signature[i]) == std::string_view::npos)
            throw HostError("malformed signature \"" + std::string(signature) + "\"");
        parameter.type = signature[i++];
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

std::vector<AVSValue> BindArguments(std::string_view function,
                                    const std::vector<Parameter>& parameters,
                                    std::span<const AVSValue> args,
                                    std::span<const char* const> names) {
    const std::string fn(function);
    std::vector<AVSValue> bound(parameters.size());
    // Kept apart from bound, since an undefined value uses up its slot without filling it; naming
    // that slot again is still an error.
    std::vector<bool> given(parameters.size(), false);
    size_t next_positional = 0;
    bool named_seen = false;

    for (size_t a = 0; a < args.size(); ++a) {
        const char* name = a < names.size() ? names[a] : nullptr;
        size_t slot;
        if (name) {
            named_seen = true;
            slot = 0;
            while (slot < parameters.size() && parameters[slot].name != name)
                ++slot;
            if (slot == parameters.size())
                throw HostError(fn + " has no argument named \"" + name + "\"");
            if (given[slot]) throw HostError(fn + ": argument \"" + name + "\" is given twice");
        } else {
            if (named_seen)
                throw HostError(fn + ": argument " + std::to_string(a + 1) +
                                " comes after a named argument");
            // No check of given is needed here: positional arguments precede all named ones, so
            // each takes a fresh slot.
            slot = next_positional++;
            if (slot >= parameters.size())
                throw HostError(fn + " takes at most " + std::to_string(parameters.size()) +
                                " arguments, got " + std::to_string(args.size()));
        }
        given[slot] = true;
        const AVSValue& value = args[a];
        if (!value.Defined()) continue;  // as if left out
        const Parameter& parameter = parameters[slot];
        if (!HasType(value, parameter.type))
            throw HostError(fn + ": " + Describe(parameter, slot) + " must be " +
                            TypeName(parameter.type) + ", not " + TypeOf(value));
        // An f parameter gets a value rebuilt from AsFloat, whatever kind passed the type test.
        bound[slot] = parameter.type == 'f' ? AVSValue(value.AsFloat(0.0f)) : value;
    }

    // Catches required parameters passed as undefined values as well as those left out. For
    // "c[pass1]i[w]i", a clip and w=5 fill slots 0 and 2; slot 1 may stay undefined because it is
    // optional.
    for (size_t slot = 0; slot < parameters.size(); ++slot)
        if (!parameters[slot].optional && !bound[slot].Defined())
            throw HostError(fn + ": " + Describe(parameters[slot], slot) + " (" +
                            TypeName(parameters[slot].type) + ") is missing");
    return bound;
}

}  // namespace host
