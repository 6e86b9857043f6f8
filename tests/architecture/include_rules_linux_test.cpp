// The layers of src/ and which may include which, read from the sources themselves:
//
//   core  <-  win32  <-  engine, log, crash  <-  the Windows program:
//                                                 drives, state, resources  <-  ui  <-  app
//   core  <-  engine, log                    <-  the Linux front end (cli)
//
// core is portable and shared by every part; win32 is the Win32 glue several parts share
// (UTF-16 casts, opening with retry, text calls, placement). engine, log and crash know
// neither each other nor anything above them; cli knows nothing of Windows; drives knows
// nothing of the program that uses it: it returns the list and writes no program state.
// The program's state lies below the window, and the window below its entry (app).
// The table is exact: a folder may include another only when at least one of its files
// does. No source file is named like a unit test.
//
// A file is portable unless its name says otherwise (*_win.*, *_linux.*; a resource
// script is Windows by its kind), headers as much as sources: a portable file includes no
// platform header and no header named for a platform, so a header named without _win or
// _linux is portable all the way down. The program's own headers are included in quotes,
// by their folder under src/ and without "..".
// Built into the Linux test binary because it reads the source tree where it lies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::map<std::string, std::set<std::string>>& AllowedFolders() {
    static const std::map<std::string, std::set<std::string>> allowed = {
        {"core", {"core"}},
        {"win32", {"core", "win32"}},
        {"engine", {"core", "win32", "engine"}},
        {"log", {"core", "win32", "log"}},
        {"crash", {"core", "win32", "crash"}},
        {"cli", {"core", "engine", "log", "cli"}},
        {"resources", {"resources"}},
        {"drives", {"core", "win32", "engine", "drives"}},
        {"state", {"core", "engine", "state"}},
        {"ui", {"core", "win32", "engine", "log", "drives", "resources", "state", "ui"}},
        {"app", {"core", "win32", "engine", "log", "crash", "resources", "state", "ui", "app"}},
    };
    return allowed;
}

bool IsLayerFolder(const std::string& name) { return AllowedFolders().count(name) != 0; }

// System headers that tie a file to one platform: not in a portable file.
bool PlatformHeader(std::string header) {
    std::transform(header.begin(), header.end(), header.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::set<std::string> platform = {
        "windows.h", "winioctl.h", "winbase.h", "wininet.h", "dbghelp.h", "tlhelp32.h", "shellapi.h",  "commctrl.h",
        "mmsystem.h", "objbase.h", "unistd.h",  "fcntl.h",   "liburing.h", "dirent.h",  "poll.h",   "signal.h"};
    for (const char* prefix : {"sys/", "linux/", "asm/"}) {
        if (header.rfind(prefix, 0) == 0) return true;
    }
    return platform.count(header) != 0;
}

// The header an #include line names, with '<' or '"' before it; false for any other line.
bool ParseInclude(const std::string& line, char* opening, std::string* header) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') return false;
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) return false;
    at = line.find_first_not_of(" \t", at + 7);
    if (at == std::string::npos || (line[at] != '<' && line[at] != '"')) return false;
    const size_t end = line.find(line[at] == '<' ? '>' : '"', at + 1);
    if (end == std::string::npos) return false;
    *opening = line[at];
    *header = line.substr(at + 1, end - at - 1);
    return true;
}

std::string FileName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool NamedForAPlatform(const std::string& name) {
    return name.find("_win.") != std::string::npos || name.find("_linux.") != std::string::npos;
}

// The resource compiler is a Windows tool: its script may include what Windows gives it.
bool IsPortable(const std::string& name) {
    return !NamedForAPlatform(name) && !(name.size() > 3 && name.compare(name.size() - 3, 3, ".rc") == 0);
}

// Every rule the file `path` (relative to src/, e.g. "engine/worker_loop.cpp") breaks, one
// line each, naming the file and the include.
std::vector<std::string> RuleBreaks(const std::string& path, const std::string& text) {
    std::vector<std::string> breaks;
    const size_t slash = path.find('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    const std::string name = FileName(path);
    if (name.rfind("test_", 0) == 0 || name.find("_test") != std::string::npos) {
        breaks.push_back(path + ": named like a unit test; such names belong to tests/");
    }
    const auto rule = AllowedFolders().find(folder);
    if (rule == AllowedFolders().end()) {
        breaks.push_back(path + ": lies in no known layer of src/");
        return breaks;
    }
    if (folder == "core" && NamedForAPlatform(name)) {
        breaks.push_back(path + ": core is portable; platform glue lives above it");
    }
    const bool portable = IsPortable(name);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        char opening = 0;
        std::string header;
        if (!ParseInclude(line, &opening, &header)) continue;
        const std::string shown = opening == '<' ? "<" + header + ">" : "\"" + header + "\"";
        if (header.find("..") != std::string::npos) {
            breaks.push_back(path + ": includes " + shown + ", which climbs with \"..\"");
            continue;
        }
        const size_t headerSlash = header.find('/');
        if (opening == '<') {
            if (headerSlash != std::string::npos && IsLayerFolder(header.substr(0, headerSlash))) {
                breaks.push_back(path + ": includes " + shown + ", a header of src/ in angle brackets");
            } else if (portable && PlatformHeader(header)) {
                breaks.push_back(path + ": includes " + shown + ", but " +
                                 (folder == "core" ? std::string("core") : "a file named for no platform") +
                                 " is portable");
            }
            continue;
        }
        // The resource script includes its ids beside it, as the resource compiler expects.
        if (headerSlash == std::string::npos) {
            if (folder != "resources") breaks.push_back(path + ": includes " + shown + " without its folder");
            continue;
        }
        const std::string target = header.substr(0, headerSlash);
        if (rule->second.count(target) == 0) {
            breaks.push_back(path + ": includes " + shown + ", but " + folder + " may not include " + target);
        } else if (portable && NamedForAPlatform(FileName(header))) {
            breaks.push_back(path + ": includes " + shown + ", a platform's header, but is named for no platform");
        }
    }
    return breaks;
}

using FolderTable = std::map<std::string, std::set<std::string>>;

// The folders each folder's files include, other than its own.
FolderTable UsedEdges(const std::vector<std::pair<std::string, std::string>>& files) {
    FolderTable used;
    for (const auto& [path, text] : files) {
        const std::string folder = path.substr(0, path.find('/'));
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            char opening = 0;
            std::string header;
            if (!ParseInclude(line, &opening, &header) || opening != '"') continue;
            const size_t slash = header.find('/');
            if (slash == std::string::npos) continue;
            const std::string target = header.substr(0, slash);
            if (target != folder) used[folder].insert(target);
        }
    }
    return used;
}

// Edges that `allowed` grants and no file takes: a table wider than the tree lets a wrong
// include in unnoticed. A folder including its own headers is no edge.
std::vector<std::string> UnusedEdges(const FolderTable& allowed,
                                     const std::vector<std::pair<std::string, std::string>>& files) {
    const FolderTable used = UsedEdges(files);
    std::vector<std::string> unused;
    for (const auto& [folder, targets] : allowed) {
        const auto taken = used.find(folder);
        for (const std::string& target : targets) {
            if (target == folder) continue;
            if (taken == used.end() || taken->second.count(target) == 0) {
                unused.push_back(folder + " may include " + target + ", but none of its files does");
            }
        }
    }
    return unused;
}

std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::pair<std::string, std::string>> SourceTree() {
    const fs::path src = fs::path(VELMORA_SOURCE_DIR) / "src";
    std::vector<std::pair<std::string, std::string>> files;
    if (!fs::is_directory(src)) return files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        if (extension != ".h" && extension != ".cpp" && extension != ".rc") continue;
        files.emplace_back(fs::relative(entry.path(), src).generic_string(), ReadWhole(entry.path()));
    }
    return files;
}

std::string Listed(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    std::string report;
    for (const std::string& line : lines) report += "  " + line + "\n";
    return report;
}

TEST(IncludeRules, EverySourceFileKeepsToItsLayer) {
    const std::vector<std::pair<std::string, std::string>> files = SourceTree();
    ASSERT_FALSE(files.empty()) << "no sources found under " << VELMORA_SOURCE_DIR << "/src";
    std::vector<std::string> breaks;
    for (const auto& [path, text] : files) {
        const std::vector<std::string> found = RuleBreaks(path, text);
        breaks.insert(breaks.end(), found.begin(), found.end());
    }
    EXPECT_TRUE(breaks.empty()) << "includes that cross the layers:\n" << Listed(breaks);
}

TEST(IncludeRules, EveryAllowedEdgeIsTaken) {
    const std::vector<std::pair<std::string, std::string>> files = SourceTree();
    ASSERT_FALSE(files.empty()) << "no sources found under " << VELMORA_SOURCE_DIR << "/src";
    const std::vector<std::string> unused = UnusedEdges(AllowedFolders(), files);
    EXPECT_TRUE(unused.empty()) << "the table allows more than the tree uses:\n" << Listed(unused);
}

// The checker itself: each planted wrong include is named with its file; what the
// layers allow passes.
TEST(IncludeRules, NamesEachWrongIncludeAndPassesAllowedOnes) {
    struct Case {
        const char* path;
        const char* text;
        const char* expected;  // "" when nothing may be reported
    };
    const Case cases[] = {
        {"engine/pass_plan.cpp", "#include \"ui/rate_graph.h\"\n",
         "engine/pass_plan.cpp: includes \"ui/rate_graph.h\", but engine may not include ui"},
        {"engine/x_win.cpp", "  #  include \"app/app_state_win.h\"\n",
         "engine/x_win.cpp: includes \"app/app_state_win.h\", but engine may not include app"},
        {"core/format_scaled.cpp", "#include \"engine/pass_plan.h\"\n",
         "core/format_scaled.cpp: includes \"engine/pass_plan.h\", but core may not include engine"},
        {"core/format_scaled.cpp", "#include <windows.h>\n",
         "core/format_scaled.cpp: includes <windows.h>, but core is portable"},
        {"core/clock_linux.cpp", "", "core/clock_linux.cpp: core is portable; platform glue lives above it"},
        {"cli/main_linux.cpp", "#include \"win32/utf16_win.h\"\n",
         "cli/main_linux.cpp: includes \"win32/utf16_win.h\", but cli may not include win32"},
        {"cli/cli_report.cpp", "#include \"ui/format_scaled.h\"\n",
         "cli/cli_report.cpp: includes \"ui/format_scaled.h\", but cli may not include ui"},
        {"drives/drive_scan_win.cpp", "#include \"ui/placement_win.h\"\n",
         "drives/drive_scan_win.cpp: includes \"ui/placement_win.h\", but drives may not include ui"},
        {"drives/drive_scan_thread_win.cpp", "#include \"app/window_messages.h\"\n",
         "drives/drive_scan_thread_win.cpp: includes \"app/window_messages.h\", but drives may not include app"},
        {"crash/crash_upload_win.cpp", "#include \"engine/target_access_win.h\"\n",
         "crash/crash_upload_win.cpp: includes \"engine/target_access_win.h\", but crash may not include engine"},
        {"log/result_log_win.cpp", "#include \"app/app_state_win.h\"\n",
         "log/result_log_win.cpp: includes \"app/app_state_win.h\", but log may not include app"},
        {"engine/test_loop.cpp", "", "engine/test_loop.cpp: named like a unit test; such names belong to tests/"},
        {"ui/run_control_test.h", "", "ui/run_control_test.h: named like a unit test; such names belong to tests/"},
        {"misc/extra.cpp", "", "misc/extra.cpp: lies in no known layer of src/"},
        {"ui/about_text.cpp", "#include \"about_text.h\"\n",
         "ui/about_text.cpp: includes \"about_text.h\" without its folder"},
        {"engine/pass_plan.cpp", "#include \"engine/../ui/rate_graph.h\"\n",
         "engine/pass_plan.cpp: includes \"engine/../ui/rate_graph.h\", which climbs with \"..\""},
        {"engine/pass_plan_win.cpp", "#include <../src/ui/rate_graph.h>\n",
         "engine/pass_plan_win.cpp: includes <../src/ui/rate_graph.h>, which climbs with \"..\""},
        {"engine/pass_plan.cpp", "#include <ui/rate_graph.h>\n",
         "engine/pass_plan.cpp: includes <ui/rate_graph.h>, a header of src/ in angle brackets"},
        {"ui/run_control_win.cpp", "#include <app/app_state_win.h>\n",
         "ui/run_control_win.cpp: includes <app/app_state_win.h>, a header of src/ in angle brackets"},
        {"ui/about_text.cpp", "#include <windows.h>\n",
         "ui/about_text.cpp: includes <windows.h>, but a file named for no platform is portable"},
        {"crash/crash_text.h", "#include <WinBase.h>\n",
         "crash/crash_text.h: includes <WinBase.h>, but a file named for no platform is portable"},
        {"cli/cli_report.cpp", "#include <sys/stat.h>\n",
         "cli/cli_report.cpp: includes <sys/stat.h>, but a file named for no platform is portable"},
        {"engine/worker_loop.h", "#include \"win32/utf16_win.h\"\n",
         "engine/worker_loop.h: includes \"win32/utf16_win.h\", a platform's header, but is named for no platform"},
        {"ui/run_control_win.cpp", "#include \"app/startup_win.h\"\n",
         "ui/run_control_win.cpp: includes \"app/startup_win.h\", but ui may not include app"},
        {"state/app_state_win.h", "#include \"ui/rate_graph.h\"\n",
         "state/app_state_win.h: includes \"ui/rate_graph.h\", but state may not include ui"},
        {"state/worker_handover.cpp", "#include \"drives/drive_scan.h\"\n",
         "state/worker_handover.cpp: includes \"drives/drive_scan.h\", but state may not include drives"},
        // Allowed.
        {"ui/run_control_win.cpp", "#include \"state/app_state_win.h\"\n#include \"engine/opened_target.h\"\n", ""},
        {"app/startup_win.cpp", "#include \"ui/run_control_win.h\"\n#include \"state/streams_win.h\"\n", ""},
        {"cli/main_linux.cpp", "#include <unistd.h>\n#include \"engine/worker_loop.h\"\n#include \"log/log_text.h\"\n",
         ""},
        {"engine/target_access_win.cpp", "#include <windows.h>\n#include \"win32/open_with_retry_win.h\"\n", ""},
        {"core/run_tables.h", "#include <cstdint>\n#include \"core/rate_sample.h\"\n", ""},
        {"resources/velmora.rc", "#include <windows.h>\n#include \"resource_ids.h\"\n", ""},
        {"cli/direct_target_linux.cpp", "#include <sys/stat.h>\n#include \"cli/direct_target.h\"\n", ""},
        {"engine/target_access_win.h", "#include <windows.h>\n#include \"engine/io_slot_win.h\"\n", ""},
        {"engine/pass_plan.cpp", "#include <algorithm>\n#include <gtest/gtest.h>\n", ""},
        {"engine/worker_loop.cpp", "// #include \"ui/x.h\" is how it would read\n", ""},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> breaks = RuleBreaks(c.path, c.text);
        if (c.expected[0] == '\0') {
            EXPECT_TRUE(breaks.empty()) << c.path << ": " << (breaks.empty() ? "" : breaks[0]);
        } else {
            ASSERT_EQ(breaks.size(), 1u) << c.path << " " << c.text;
            EXPECT_EQ(breaks[0], c.expected);
        }
    }
}

// The table's exactness: an edge the table grants and no file takes is named; a folder's
// includes of its own headers are no edge.
TEST(IncludeRules, NamesEachAllowedEdgeNoFileTakes) {
    using Files = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        FolderTable allowed;
        Files files;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"EveryEdgeTaken",
         {{"core", {"core"}}, {"log", {"core", "log"}}},
         {{"log/a.cpp", "#include \"core/x.h\"\n#include \"log/a.h\"\n"}, {"core/x.cpp", ""}},
         {}},
        {"AnEdgeNoFileTakes",
         {{"core", {"core"}}, {"win32", {"core", "win32"}}, {"log", {"core", "win32", "log"}}},
         {{"log/a.cpp", "#include \"core/x.h\"\n"}, {"win32/b_win.cpp", "#include \"core/x.h\"\n"}},
         {"log may include win32, but none of its files does"}},
        {"OnlyInAComment",
         {{"core", {"core"}}, {"log", {"core", "log"}}},
         {{"log/a.cpp", "// #include \"core/x.h\"\n"}},
         {"log may include core, but none of its files does"}},
        {"AngleBracketsTakeNoEdge",
         {{"core", {"core"}}, {"log", {"core", "log"}}},
         {{"log/a.cpp", "#include <core/x.h>\n"}},
         {"log may include core, but none of its files does"}},
        {"AFolderWithoutFiles",
         {{"core", {"core"}}, {"app", {"core", "app"}}},
         {{"core/x.cpp", ""}},
         {"app may include core, but none of its files does"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnusedEdges(c.allowed, c.files), c.expected) << c.name;
    }
}

}  // namespace
