// The list of the script function's parameters in docs/module.md is the
// table's, and the man page gives each parameter's effect as the table
// words it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/params.h"

namespace {

// A bool's default is stored as a number, so it needs its own branch to read as a word rather than
// as 0 or 1.
std::string DefaultText(const kestrova::ParamInfo& param) {
    if (param.type == kestrova::ParamType::kBool) return param.default_value ? "true" : "false";
    return std::to_string(param.default_value);
}

// The lines under `heading` up to the next heading of its level.
std::vector<std::string> Section(const std::string& path, const std::string& heading) {
    // A file that cannot be opened yields no lines, which the caller sees as an empty section.
    std::ifstream file(path);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(file, line);) {
        // Deeper headings such as "### " do not match here, so they stay in the section as
        // ordinary lines.
        if (line.starts_with("## "))
            inside = line == heading;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// Each "- " item with its indented continuation lines, joined by spaces,
// without the backticks that mark names.
std::vector<std::string> Items(const std::vector<std::string>& lines) {
    std::vector<std::string> items;
    bool open = false;
    for (const std::string& line : lines) {
        if (line.starts_with("- ")) {
            items.push_back(line);
            open = true;
        } else if (open && line.starts_with("  ") && !line.starts_with("   ")) {
            // Exactly two spaces continue an item: "- `a` one" followed by "  two" ends up as "- a
            // one two".
            items.back().append(" ").append(line, 2);
        } else {
            // Any other line, a blank one included, closes the item, so indented text after it is
            // not added.
            open = false;
        }
    }
    for (std::string& item : items)
        std::erase(item, '`');
    return items;
}

TEST(Params, TheDocsListTheTable) {
    const std::vector<std::string> section =
        Section(KESTROVA_MODULE_DOC_PATH, "## The script function");
    ASSERT_FALSE(section.empty());

    std::string call = "    Kestrova(clip";
    std::vector<std::string> expected;
    for (const kestrova::ParamInfo& param : kestrova::kParams) {
        const std::string name = param.name, value = DefaultText(param);
        call += ", " + name + " = " + value;
        expected.push_back("- " + name + " (default " + value + "): " + param.description + ".");
    }
    call += ")";
    EXPECT_NE(std::find(section.begin(), section.end(), call), section.end())
        << "docs/module.md should show the call " << call;
    EXPECT_EQ(Items(section), expected);
}

// Each parameter's entry in the man page's source says what raising or
// lowering it does in the table's words (the page's lines wrap anywhere).
TEST(Params, TheManPageGivesEachEffect) {
    std::ifstream file(KESTROVA_MAN_SOURCE);
    ASSERT_TRUE(file) << KESTROVA_MAN_SOURCE;
    std::string page;
    for (std::string word; file >> word;)
        page += word + " ";
    for (const kestrova::ParamInfo& param : kestrova::kParams)
        EXPECT_NE(page.find(std::string(param.effect) + ". "), std::string::npos)
            << "the man page should say of " << param.name << ": " << param.effect;
}

}  // namespace
