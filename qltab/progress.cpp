// SPDX-License-Identifier: Apache-2.0
#include "qltab/progress.h"

#include <unistd.h>

namespace qltab {

Progress::Progress(std::size_t total)
    : Progress(total, stderr, isatty(STDERR_FILENO) == 1, [] { return std::chrono::steady_clock::now(); }) {}

Progress::Progress(std::size_t total, std::FILE* out, bool terminal, Clock clock)
    : total_(total), out_(out), terminal_(terminal), clock_(std::move(clock)), start_(clock_()) {}

void Progress::Step(const std::string& name) {
    const std::size_t index = done_++;
    if (!terminal_ || total_ == 0 || clock_() - start_ <= DELAY) return;
    constexpr std::size_t WIDTH = 30;
    const std::size_t filled = index * WIDTH / total_;
    std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
    std::fprintf(out_, "\r\033[Kqltab: [%s%s] %zu/%zu %s", std::string(filled, '#').c_str(),
                 std::string(WIDTH - filled, '.').c_str(), index + 1, total_, shown.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void Progress::Done() {
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

} // namespace qltab
