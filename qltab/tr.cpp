// SPDX-License-Identifier: Apache-2.0
#include "qltab/tr.h"

#include <vector>

#include "qltab/i18n.h"

namespace qltab {

const char* Tr(const char* message) {
    return i18n::Translate(message);
}

std::string Fill(const char* translated, std::initializer_list<std::string_view> args) {
    const std::vector<std::string_view> values(args);
    std::string out;
    for (const char* p = translated; *p != '\0'; ++p) {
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
