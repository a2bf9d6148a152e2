// SPDX-License-Identifier: Apache-2.0
// A progress bar on standard error, drawn only on a terminal and only once
// the work has lasted more than a second; cleared before every message
// (ClearLine) and at the end. It counts items (files) and the work done
// within the current one (Within), so that one large file moves it too.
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
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The next item begins (`name` shown beside the bar).
    void Step(const std::string& name);
    // The bar cleared, if it was drawn.
    void Done();

    // `done` of `total` units of the current item's work are done (the bar
    // of the progress in force, if any, drawn again when it moves).
    static void Within(std::size_t done, std::size_t total);
    // The line of the bar in force cleared, so that a message starts a line
    // of its own; the next drawing puts the bar back.
    static void ClearLine();

    static constexpr std::chrono::milliseconds DELAY{1000};

private:
    void Draw(std::size_t filled);

    std::size_t total_;
    std::size_t done_ = 0;
    std::FILE* out_;
    bool terminal_;
    Clock clock_;
    std::chrono::steady_clock::time_point start_;
    bool drawn_ = false;
    std::size_t filled_ = 0;
    std::string name_;
    bool name_in_locale_ = false; // name_ converted to the locale's code set (at its first drawing)
    Progress* outer_ = nullptr;   // the progress in force before this one
};

} // namespace qltab
