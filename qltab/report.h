// SPDX-License-Identifier: Apache-2.0
// The one report of qltab's commands: problems, one line each on standard
// error ("qltab: PLACE: WHAT"), and the status they make.
#pragma once

#include <string>
#include <vector>

#include "qltab/status.h"
#include "qltab/text_io.h"

namespace qltab {

// "FILE", "FILE:LINE" or "FILE:LINE:COLUMN" for a problem's place.
std::string PlaceOf(const std::string& file, const Problem& p);

class Report {
public:
    // A problem: a failure, a loss, or a note (which leaves the status).
    void At(const std::string& file, const Problem& p);
    void Fail(const std::string& file, const std::string& what) { At(file, Problem{0, 0, what, true}); }
    void Drop(const std::string& file, const std::string& what) { At(file, Problem{0, 0, what, false}); }
    void Note(const std::string& file, const std::string& what);
    // Said without a bearing on the status (an answer of diff or lookup).
    void Say(const std::string& file, const std::string& what);
    // A usage error, with the pointer to --help.
    void Usage(const std::string& what);
    // A target was left damaged: the run goes no further.
    void MarkDamaged() { damaged_ = failures_ = true; }
    bool Damaged() const { return damaged_; }
    bool failed() const { return failures_; }
    bool dropped() const { return dropped_; }
    int Status() const { return failures_ ? EXIT_FAILED : dropped_ ? EXIT_PARTIAL : EXIT_DONE; }
    // What --strict refuses when a text's reading gave status 2.
    const char* StrictText() const;

    // Messages kept back, not printed, from here on: a later stage of the
    // run whose messages follow those of an earlier one still going on.
    void Hold() { holding_ = true; }
    // The messages kept back said in `into`, in their order, with the
    // status they make; none kept any longer.
    void Release(Report& into);

private:
    struct Held {
        int kind = 0; // 0 Say, 1 Note, 2 Usage
        std::string file;
        std::string what;
    };
    bool holding_ = false;
    std::vector<Held> held_;
    bool failures_ = false;
    bool dropped_ = false;
    bool lost_ = false; // a line or an entry left out (not only characters lexvan's export would leave out)
    bool damaged_ = false;
};

} // namespace qltab
