// The lower-case extension of an OUTPUT name, which picks its container in
// both builds.
#include <algorithm>
#include <cctype>

#include "cli/media/media_route.h"
#include "cli/output/output_file.h"

namespace cli {

std::string OutputExtension(const std::string& output) {
    if (DescriptorOfName(output) >= 0) return "";
    const size_t slash = output.rfind('/');
    const size_t dot = output.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = output.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

}  // namespace cli
