/*
 * Keeps a table of script functions and calls them by name with bound arguments. LoadPlugin sets
 * loading_ while an entry point runs, AddFunction copies it into each entry, and Invoke passes
 * that copy on to the clips it returns, so their module stays loaded. New frames are drawn from a
 * pool.
 */
#include "host/script_environment.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <numeric>

#include "host/frame_buffer.h"
#include "host/host_error.h"
#include "host/plugin_module.h"

namespace host {

ScriptEnvironment::ScriptEnvironment() = default;
ScriptEnvironment::~ScriptEnvironment() = default;

void ScriptEnvironment::LoadPlugin(const std::string& path) {
    std::shared_ptr<const PluginModule> module = PluginModule::Open(path);
    loading_ = module;
    // Clears loading_ on a throw as well, so that later functions are not tied to this module.
    struct Reset {
        std::shared_ptr<const PluginModule>& loading;
        ~Reset() { loading.reset(); }
    } reset{loading_};
    module->entry()(this);
}

AVSValue ScriptEnvironment::Invoke(std::string_view name, std::span<const AVSValue> args,
                                   std::span<const char* const> names) {
    const auto found = functions_.find(name);
    if (found == functions_.end())
        throw HostError("there is no function named \"" + std::string(name) + "\"");
    const Function& function = found->second;
    const std::vector<AVSValue> bound = BindArguments(name, function.parameters, args, names);
    AVSValue result = function.apply(AVSValue(bound.data(), static_cast<int>(bound.size())),
                                     function.user_data, this);
    // The wrapper shares ownership of the module, so the clip outlives even the replacement of its
    // function.
    if (function.module && result.IsClip())
        return AVSValue(new PluginClip(function.module, result.AsClip()));
    return result;
}

const std::string* ScriptEnvironment::FunctionSignature(std::string_view name) const {
    const auto found = functions_.find(name);
    return found == functions_.end() ? nullptr : &found->second.signature;
}

void ScriptEnvironment::AddFunction(const char* name, const char* params, ApplyFunc apply,
                                    void* user_data) {
    // A repeated name replaces the earlier entry. A malformed signature throws before the table is
    // touched.
    functions_.insert_or_assign(
        name, Function{params, ParseSignature(params), apply, user_data, loading_});
}

void ScriptEnvironment::ThrowError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up a va_list, so it gets a copy.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
    va_end(args);
    throw HostError(message);
}

PVideoFrame ScriptEnvironment::NewVideoFrame(const VideoInfo& vi, int align) {
    if (align <= 0) ThrowError("NewVideoFrame: alignment %d is not positive", align);
    // A multiple of both: rounding to one and then the other keeps only the
    // second when they are not powers of two.
    const int64_t multiple = std::lcm(int64_t{align}, int64_t{pitch_alignment_});
    if (multiple > std::numeric_limits<int>::max())
        ThrowError("NewVideoFrame: alignments %d and %d need too large a pitch", align,
                   pitch_alignment_);
    // Align 16 with a pitch alignment of 24 gives 48, so a row of 100 bytes gets a pitch of 144.
    return frames_.Get(vi.RowSize(), vi.height, AlignedPitch(vi.RowSize(), int(multiple)));
}

}  // namespace host
