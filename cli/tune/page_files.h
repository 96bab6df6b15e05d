// The tuning page's own files, built into the command (page/): the page
// fetches nothing else.
#pragma once

#include <span>
#include <string_view>

namespace cli {

struct PageFile {
    std::string_view path;  // as requested: "/", "/tune.js"
    std::string_view type;  // its media type, all UTF-8 text
    std::string_view bytes;
};

std::span<const PageFile> PageFiles();

}  // namespace cli
