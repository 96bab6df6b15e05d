// Where the media code's notes go: what a user should know of a run that
// goes on (damage concealed, timestamps repaired).
#pragma once

#include <functional>
#include <string>

namespace media {

// Takes one note, a line without "kestrova: " or a newline; it may be called
// from any thread, and an empty one takes nothing.
using Notify = std::function<void(const std::string&)>;

}  // namespace media
