// The command's options, one row each: the parser, the help and the usage
// checks (cli/options.cpp, and the route checks in cli/main.cpp) are made
// from these rows, and the help test walks them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/options.h"

namespace cli {

// The runs an option means something to, as flags: a run it means nothing
// to refuses it, naming it.
enum OptionUse : uint8_t {
    kAnyRun = 0,
    kFiltering = 1 << 0,          // nothing to --sample
    kPreviewOnly = 1 << 1,        // needs --preview
    kNotForPreview = 1 << 2,      // nothing to --preview
    kEncoding = 1 << 3,           // an encoder's: needs a media file as OUTPUT
    kMediaFile = 1 << 4,          // needs a media file as INPUT
    kListedWithPreview = 1 << 5,  // in the help of a build that draws previews alone
    kForTune = 1 << 6,            // kestrova tune takes it; it refuses the rest
    kTuneOnly = 1 << 7,           // needs kestrova tune
};

// The help's groups, in its order.
enum class HelpGroup { kFilter, kMedia, kOther };

struct OptionSpec {
    const char* name = nullptr;   // the long name, without "--"; nullptr: the letter alone
    char letter = 0;              // the short option; 0: none
    const char* value = nullptr;  // the value's name in the help (N, FILE); nullptr: a flag
    HelpGroup group = HelpGroup::kOther;
    uint8_t use = kAnyRun;           // OptionUse flags
    const char* excludes = nullptr;  // an option refused with this one, as Spelled() spells it
    std::string help;                // one paragraph, wrapped where it is printed; no final stop
    // The names the value may take, each with what it means, which
    // "--name help" lists: a fixed set, outside which a value is refused
    // before `set` sees it, or those the media module knows.
    std::vector<std::pair<std::string, std::string>> choices = {};
    MediaNames media_names = MediaNames::kNone;
    // Stores the option in the options; `value` is nullptr for a flag.
    // Throws UsageError for a value it refuses.
    std::function<void(Options& options, const char* value)> set;

    // As messages name it: "--threads", or "-y" for a letter alone.
    std::string Spelled() const;
    // As the help lists it: "-t, --threads N".
    std::string Synopsis() const;
};

// The filter's parameters first, one row for each entry of
// kestrova::kParams in its order, then the command's own in the help's order.
std::span<const OptionSpec> OptionTable();
// The row spelled `spelled` ("--quiet", "-n"); nullptr: none.
const OptionSpec* FindOption(std::string_view spelled);
// The first option given, in the command line's order, whose use has any of
// `use`'s flags; nullptr: none.
const OptionSpec* FirstGiven(const Options& options, uint8_t use);

}  // namespace cli
