#include "ui/restart_arguments.h"

namespace {

bool IsConsentSwitch(const std::u16string& argument) {
    return argument == u"/DESTROYDATA" || argument == u"-DESTROYDATA";
}

bool NeedsQuotes(const std::u16string& argument) {
    return argument.empty() || argument.find_first_of(u" \t\n\v\"") != std::u16string::npos;
}

void AppendQuoted(std::u16string& line, const std::u16string& argument) {
    if (!NeedsQuotes(argument)) {
        line += argument;
        return;
    }
    line += u'"';
    size_t backslashes = 0;
    for (const char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them: then each one is doubled,
        // and the quote itself escaped.
        line.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote, they are doubled too.
    line.append(backslashes * 2, u'\\');
    line += u'"';
}

}  // namespace

std::u16string RestartParameters(const std::vector<std::u16string>& arguments) {
    std::u16string line;
    for (const std::u16string& argument : arguments) {
        if (IsConsentSwitch(argument)) continue;
        if (!line.empty()) line += u' ';
        AppendQuoted(line, argument);
    }
    return line;
}
