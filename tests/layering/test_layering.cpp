// The include graph of src/ against the allowed arrows of docs/ARCHITECTURE.md.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

using Arrows = std::map<std::string, std::set<std::string>>;

// Strips blanks and backticks from both ends, so a folder written as `low` in the table becomes
// low. The characters are taken as unsigned char because isspace is undefined for negative values.
std::string Trim(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c) && c != '`'; };
    while (!s.empty() && !notSpace(s.back())) s.pop_back();
    size_t i = 0;
    while (i < s.size() && !notSpace(s[i])) ++i;
    return s.substr(i);
}

std::vector<std::string> SplitCells(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    std::string cell;
    while (std::getline(in, cell, '|')) cells.push_back(Trim(cell));
    // A row "| a | b |" splits into "", "a", "b".
    if (!cells.empty() && cells.front().empty()) cells.erase(cells.begin());
    // getline yields nothing after the final bar, so no cut is needed at the end, and an empty
    // cell inside the row stays: "| low | |" gives "low" and "".
    return cells;
}

// Reads the table headed "| Folder | May include |": one row per folder of src/,
// the folders it may include listed with commas.
Arrows ParseArrows(std::istream& doc) {
    Arrows arrows;
    std::string line;
    bool inTable = false;
    while (std::getline(doc, line)) {
        const std::vector<std::string> cells = SplitCells(line);
        if (!inTable) {
            inTable = cells.size() >= 2 && cells[0] == "Folder" && cells[1] == "May include";
            continue;
        }
        // The table ends at the first blank line or line without a bar, so bars in later text are
        // not read as rows.
        if (Trim(line).empty() || line.find('|') == std::string::npos) break;
        if (cells.empty() || cells[0].find("---") != std::string::npos) continue;
        // The entry is made before the list is read, so a folder that may include nothing still
        // has a row, with an empty set.
        std::set<std::string>& allowed = arrows[cells[0]];
        std::stringstream list(cells.size() > 1 ? cells[1] : "");
        std::string to;
        while (std::getline(list, to, ','))
            if (!Trim(to).empty()) allowed.insert(Trim(to));
    }
    return arrows;
}

bool IsSource(const fs::path& p) {
    const std::string ext = p.extension().string();
    return ext == ".h" || ext == ".cpp" || ext == ".hpp";
}

// The folder (relative to src) a quoted include names, or "" for an outside header.
std::string IncludedFolder(const fs::path& src, const std::string& folder, const std::string& include) {
    // The including file's own folder is tried first, then src. Normalising turns "../low/Low.h"
    // included from high into low, and generic_string uses forward slashes on every platform, so
    // the result can be compared with the names in the table.
    if (fs::exists(src / folder / include)) return (fs::path(folder) / include).parent_path().lexically_normal().generic_string();
    if (fs::exists(src / include)) return fs::path(include).parent_path().generic_string();
    return "";
}

// The quoted header of an `#include "..."` line, or "" for any other line.
std::string QuotedInclude(const std::string& line) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return "";
    // Blanks may stand between # and include, as the preprocessor allows.
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return "";
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || line[i] != '"') return "";
    // In `#include "a.h"` the quotes are at 9 and 13, so the name has 13 - 9 - 1 = 3 characters.
    // Text after the closing quote, such as a comment, is ignored.
    const size_t end = line.find('"', i + 1);
    return end == std::string::npos ? "" : line.substr(i + 1, end - i - 1);
}

struct Report {
    std::vector<std::string> missingRows;
    std::vector<std::string> forbidden;
};

// Every folder of src with sources must have a row; every quoted include of a file
// there must stay in its folder or reach a folder its row allows.
Report CheckLayering(const fs::path& src, const Arrows& arrows) {
    Report report;
    // The map is ordered, so folders are reported in sorted order whatever order the directory
    // walk gives. Only folders that hold sources directly get an entry, so one with just
    // subfolders needs no row.
    std::map<std::string, std::vector<fs::path>> filesByFolder;
    for (const auto& entry : fs::recursive_directory_iterator(src))
        if (entry.is_regular_file() && IsSource(entry.path()))
            filesByFolder[entry.path().parent_path().lexically_relative(src).generic_string()].push_back(entry.path());
    for (const auto& [folder, files] : filesByFolder) {
        const auto row = arrows.find(folder);
        if (row == arrows.end()) {
            report.missingRows.push_back(folder);
            continue;
        }
        for (const fs::path& file : files) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line)) {
                const std::string include = QuotedInclude(line);
                if (include.empty()) continue;
                const std::string to = IncludedFolder(src, folder, include);
                // Only direct includes are judged, and a subfolder counts as a folder of its own:
                // high/sub needs high in its row to include from it.
                if (to.empty() || to == folder || row->second.count(to)) continue;
                report.forbidden.push_back(file.lexically_relative(src).generic_string() + " includes \"" +
                                           include + "\": " + folder + " may not include " + to);
            }
        }
    }
    return report;
}

std::string Lines(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& line : v) s += "  " + line + "\n";
    return s;
}

const fs::path kSource = CB_SOURCE_DIR;

TEST(Layering, EverySourceFolderFollowsTheArchitecturesArrows) {
    std::ifstream doc(kSource / "docs" / "ARCHITECTURE.md");
    ASSERT_TRUE(doc) << "docs/ARCHITECTURE.md is missing";
    const Arrows arrows = ParseArrows(doc);
    // An empty table would make every source folder a missing row, so the test stops here with the
    // real cause.
    ASSERT_FALSE(arrows.empty()) << "docs/ARCHITECTURE.md has no \"| Folder | May include |\" table";
    const Report report = CheckLayering(kSource / "src", arrows);
    EXPECT_TRUE(report.missingRows.empty())
        << "folders without a row in docs/ARCHITECTURE.md's layering table:\n" << Lines(report.missingRows);
    EXPECT_TRUE(report.forbidden.empty())
        << "includes the layering table does not allow:\n" << Lines(report.forbidden);
}

// The engine is the lowest layer: no folder inside src/platform may reach a folder
// outside it (a host that draws the generated art lives in src/hosts).
TEST(Layering, TheEngineAndItsSubfoldersIncludeNothingAboveIt) {
    // Only the table is read here. The test above holds the sources to the table, and the two
    // together keep the engine free of higher folders.
    std::ifstream doc(kSource / "docs" / "ARCHITECTURE.md");
    ASSERT_TRUE(doc);
    const auto inPlatform = [](const std::string& folder) {
        // rfind limited to position 0 tests for a prefix; the slash keeps a folder such as
        // platform2 from passing.
        return folder == "platform" || folder.rfind("platform/", 0) == 0;
    };
    for (const auto& [folder, allowed] : ParseArrows(doc)) {
        if (!inPlatform(folder)) continue;
        for (const std::string& to : allowed) EXPECT_TRUE(inPlatform(to)) << folder << " may include " << to;
    }
}

TEST(Layering, AForbiddenArrowAndAFolderWithoutARowAreReported) {
    const ScratchFolder scratch("cb-layering");
    const fs::path& root = scratch.path;
    fs::create_directories(root / "low");
    fs::create_directories(root / "high" / "sub");
    fs::create_directories(root / "stray");
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // CheckLayering reads them.
    std::ofstream(root / "low" / "Low.h") << "#pragma once\n#include <vector>\n";
    std::ofstream(root / "high" / "High.h") << "#include \"low/Low.h\"\n#include \"High2.h\"\n";
    std::ofstream(root / "high" / "High2.h") << "#pragma once\n";
    std::ofstream(root / "high" / "sub" / "Sub.cpp") << "#include \"high/High.h\"\n";
    // The blanks around # and the trailing comment make this upward include a test of
    // QuotedInclude as well.
    std::ofstream(root / "low" / "Low.cpp") << "  #  include \"high/High.h\"  // upward\n";
    std::ofstream(root / "stray" / "Stray.cpp") << "#include \"low/Low.h\"\n";
    std::istringstream doc("text\n\n| Folder | May include |\n|---|---|\n| `low` | |\n| high | low |\n"
                           "| high/sub | high, low |\n\nafter the table: | stray | low |\n");
    const Report report = CheckLayering(root, ParseArrows(doc));
    // The text names stray only after the table has ended, so it has no row, and its include of
    // low is not judged.
    EXPECT_EQ(report.missingRows, std::vector<std::string>{"stray"});
    ASSERT_EQ(report.forbidden.size(), 1u) << Lines(report.forbidden);
    EXPECT_NE(report.forbidden[0].find("low may not include high"), std::string::npos) << report.forbidden[0];
}

}  // namespace
