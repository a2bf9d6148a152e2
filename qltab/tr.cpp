// SPDX-License-Identifier: Apache-2.0
#include "qltab/tr.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "qltab/i18n.h"
#include "qltab/progress.h"

namespace qltab {

// Carries messages from English text to output: a text is looked up for its translation, its
// numbered places are filled in, and a printed message is converted whole to the locale's
// character set before it is written.
const char* Tr(const char* message) {
    return i18n::Translate(message);
}

const char* ErrorText(int err) {
    i18n::PrepareIfDue();
    return std::strerror(err);
}

void Print(std::FILE* out, const char* format, ...) {
    i18n::PrepareIfDue(); // the numbers formatted in the locale due
    std::va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the pass that writes the text needs its own copy.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    const std::string shown = i18n::ToLocale(text);
    // A bar on standard error would share the terminal's line with standard output's text.
    if (out == stdout || out == stderr) Progress::ClearLine();
    std::fwrite(shown.data(), 1, shown.size(), out);
}

std::string Fill(const char* translated, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> values(args);
    std::string out;
    for (const char* p = translated; *p != '\0'; ++p) {
        // A place counts from one: "{2}" takes values[1]. A number beyond the arguments stays in
        // the text as it stands, and inserted values are not searched for places.
        if (p[0] == '{' && p[1] >= '1' && p[1] <= '9' && p[2] == '}') {
            const auto n = static_cast<std::size_t>(p[1] - '1');
            if (n < values.size()) {
                out += values[n];
                p += 2;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

} // namespace qltab
