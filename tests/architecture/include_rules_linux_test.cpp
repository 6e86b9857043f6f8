// The layers of src/ and which may include which, read from the sources themselves:
//
//   core  <-  win32  <-  engine, log, crash  <-  the Windows program (app, ui, drives, resources)
//   core  <-  engine, log                    <-  the Linux front end (cli)
//
// core is portable and shared by every part; win32 is the Win32 glue several parts share
// (UTF-16 casts, opening with retry, text calls, placement). engine, log and crash know
// neither each other nor anything above them; cli knows nothing of Windows; drives knows
// nothing of the window's own folder. No source file is named like a unit test.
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
        {"drives", {"core", "win32", "engine", "log", "crash", "app", "resources", "drives"}},
        {"ui", {"core", "win32", "engine", "log", "crash", "app", "drives", "resources", "ui"}},
        {"app", {"core", "win32", "engine", "log", "crash", "drives", "resources", "ui", "app"}},
    };
    return allowed;
}

// System headers that tie a file to one platform: not in the portable core.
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
    if (folder == "core" && (name.find("_win.") != std::string::npos || name.find("_linux.") != std::string::npos)) {
        breaks.push_back(path + ": core is portable; platform glue lives above it");
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        char opening = 0;
        std::string header;
        if (!ParseInclude(line, &opening, &header)) continue;
        if (opening == '<') {
            if (folder == "core" && PlatformHeader(header)) {
                breaks.push_back(path + ": includes <" + header + ">, but core is portable");
            }
            continue;
        }
        const size_t headerSlash = header.find('/');
        // The resource script includes its ids beside it, as the resource compiler expects.
        if (headerSlash == std::string::npos) {
            if (folder != "resources") breaks.push_back(path + ": includes \"" + header + "\" without its folder");
            continue;
        }
        const std::string target = header.substr(0, headerSlash);
        if (rule->second.count(target) == 0) {
            breaks.push_back(path + ": includes \"" + header + "\", but " + folder + " may not include " + target);
        }
    }
    return breaks;
}

std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(IncludeRules, EverySourceFileKeepsToItsLayer) {
    const fs::path src = fs::path(VELMORA_SOURCE_DIR) / "src";
    ASSERT_TRUE(fs::is_directory(src)) << src;
    std::vector<std::string> breaks;
    size_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const std::string extension = entry.path().extension().string();
        if (extension != ".h" && extension != ".cpp" && extension != ".rc") continue;
        ++files;
        const std::vector<std::string> found =
            RuleBreaks(fs::relative(entry.path(), src).generic_string(), ReadWhole(entry.path()));
        breaks.insert(breaks.end(), found.begin(), found.end());
    }
    EXPECT_GT(files, 0u) << "no sources found under " << src;
    std::sort(breaks.begin(), breaks.end());
    std::string report;
    for (const std::string& line : breaks) report += "  " + line + "\n";
    EXPECT_TRUE(breaks.empty()) << "includes that cross the layers:\n" << report;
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
        {"crash/crash_upload_win.cpp", "#include \"engine/target_access_win.h\"\n",
         "crash/crash_upload_win.cpp: includes \"engine/target_access_win.h\", but crash may not include engine"},
        {"log/result_log_win.cpp", "#include \"app/app_state_win.h\"\n",
         "log/result_log_win.cpp: includes \"app/app_state_win.h\", but log may not include app"},
        {"engine/test_loop.cpp", "", "engine/test_loop.cpp: named like a unit test; such names belong to tests/"},
        {"ui/run_control_test.h", "", "ui/run_control_test.h: named like a unit test; such names belong to tests/"},
        {"misc/extra.cpp", "", "misc/extra.cpp: lies in no known layer of src/"},
        {"ui/about_text.cpp", "#include \"about_text.h\"\n",
         "ui/about_text.cpp: includes \"about_text.h\" without its folder"},
        // Allowed.
        {"ui/run_control_win.cpp", "#include \"app/app_state_win.h\"\n#include \"engine/opened_target.h\"\n", ""},
        {"cli/main_linux.cpp", "#include <unistd.h>\n#include \"engine/worker_loop.h\"\n#include \"log/log_text.h\"\n",
         ""},
        {"engine/target_access_win.cpp", "#include <windows.h>\n#include \"win32/open_with_retry_win.h\"\n", ""},
        {"core/run_tables.h", "#include <cstdint>\n#include \"core/rate_sample.h\"\n", ""},
        {"resources/velmora.rc", "#include \"resource_ids.h\"\n", ""},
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

}  // namespace
