// SPDX-License-Identifier: Apache-2.0
#include "qltab/progress.h"

#include <unistd.h>

#include "qltab/i18n.h"

namespace qltab {

namespace {
constexpr std::size_t WIDTH = 30;
Progress* current = nullptr; // the innermost progress alive
} // namespace

Progress::Progress(std::size_t total)
    : Progress(total, stderr, isatty(STDERR_FILENO) == 1, [] { return std::chrono::steady_clock::now(); }) {}

Progress::Progress(std::size_t total, std::FILE* out, bool terminal, Clock clock)
    : total_(total), out_(out), terminal_(terminal), clock_(std::move(clock)), start_(clock_()), outer_(current) {
    current = this;
}

Progress::~Progress() {
    Done();
    current = outer_;
}

void Progress::Step(const std::string& name) {
    const std::size_t index = done_++;
    // The end of a long name, cut at a character's start; control bytes as '?' (raw, they would act on the
    // terminal); in the locale's code set, as every message.
    std::size_t from = name.size() > 40 ? name.size() - 37 : 0;
    while (from > 0 && from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
    std::string shown = from > 0 ? "..." + name.substr(from) : name;
    for (char& ch : shown) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    }
    // Put in the locale's code set when first drawn: a bar never shown sets up no locale, which is due from here.
    i18n::SetUpDue();
    name_ = std::move(shown);
    name_in_locale_ = false;
    if (!terminal_ || total_ == 0 || clock_() - start_ <= DELAY) return;
    Draw(index * WIDTH / total_);
}

void Progress::Draw(std::size_t filled) {
    filled_ = filled;
    if (!name_in_locale_) {
        name_ = i18n::ToLocale(name_);
        name_in_locale_ = true;
    }
    std::fprintf(out_, "\r\033[Kqltab: [%s%s] %zu/%zu %s", std::string(filled, '#').c_str(),
                 std::string(WIDTH - filled, '.').c_str(), done_, total_, name_.c_str());
    std::fflush(out_);
    drawn_ = true;
}

void Progress::Within(std::size_t done, std::size_t total) {
    Progress* p = current;
    if (p == nullptr || !p->terminal_ || p->total_ == 0 || p->done_ == 0 || total == 0) return;
    const std::size_t filled = ((p->done_ - 1) * total + (done < total ? done : total)) * WIDTH / (p->total_ * total);
    if ((p->drawn_ && filled == p->filled_) || p->clock_() - p->start_ <= DELAY) return;
    p->Draw(filled);
}

void Progress::ClearLine() {
    for (Progress* p = current; p != nullptr; p = p->outer_) p->Done();
}

void Progress::Done() {
    if (!drawn_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    drawn_ = false;
}

} // namespace qltab
