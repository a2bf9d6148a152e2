// SPDX-License-Identifier: Apache-2.0
// A progress bar on standard error, drawn only on a terminal and only once
// the work has lasted more than a second; cleared at the end.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace qltab {

class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `terminal`: whether `out` is one (default: isatty of standard error).
    explicit Progress(std::size_t total);
    Progress(std::size_t total, std::FILE* out, bool terminal, Clock clock);
    ~Progress() { Done(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The next item begins (`name` shown beside the bar).
    void Step(const std::string& name);
    // The bar cleared, if it was drawn.
    void Done();

    static constexpr std::chrono::milliseconds DELAY{1000};

private:
    std::size_t total_;
    std::size_t done_ = 0;
    std::FILE* out_;
    bool terminal_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    bool drawn_ = false;
};

} // namespace qltab
