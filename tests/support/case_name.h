// SPDX-License-Identifier: Apache-2.0
// Readable names of parameterised cases. A case struct with a `name` member
// gets test names from it (CaseName, the name generator argument of
// INSTANTIATE_TEST_SUITE_P) and is printed as its name (PrintCaseName, called
// from the struct's PrintTo), so that no listing shows the struct's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace qltest {

// The name with every run of other characters than letters and digits as
// one '_', none at either end.
inline std::string Identifier(std::string_view name) {
    std::string out;
    bool gap = false;
    for (const char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            if (gap && !out.empty()) out += '_';
            out += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return out;
}

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return Identifier(info.param.name);
    }
};

template <typename Case>
void PrintCaseName(const Case& c, std::ostream* os) {
    *os << c.name;
}

} // namespace qltest
