#include "cli/about.h"

#include <algorithm>
#include <exception>

#include "cli/media/media_route.h"
#include "cpu/cpu.h"

namespace cli {

std::string KernelLevel() {
    return kestrova::CpuLevelName(kestrova::UsableCpuLevel(kestrova::kHighestCpuLevel));
}

std::string VersionText() {
    std::string text = std::string("kestrova ") + KESTROVA_VERSION + "\n";
    text += "kernels: " + KernelLevel() + "\n";
    // The module is loaded, as a media run would load it, to ask its
    // libraries; one that cannot be loaded is named, and the version stands.
    std::string media;
    if (!MediaBuilt()) {
        media = "none, built without FFmpeg's libraries";
    } else {
        try {
            media = MediaLibraryVersions();
        } catch (const std::exception& error) {
            media = std::string("none: ") + error.what();
        }
    }
    return text + "media files: " + media + "\n";
}

std::string ListingText(const OptionSpec& entry) {
    const NamedValues values =
        entry.choices.empty() ? MediaValues(entry.media_names) : entry.choices;
    size_t width = 0;
    for (const auto& [name, description] : values)
        width = std::max(width, name.size());
    std::string text;
    for (const auto& [name, description] : values) {
        text += name;
        if (!description.empty()) text += std::string(width + 2 - name.size(), ' ') + description;
        text += "\n";
    }
    return text;
}

}  // namespace cli
