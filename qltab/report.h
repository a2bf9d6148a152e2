// SPDX-License-Identifier: Apache-2.0
// The one report of qltab's commands: problems, one line each on standard
// error ("qltab: PLACE: WHAT"), and the status they make.
#pragma once

#include <string>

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

private:
    bool failures_ = false;
    bool dropped_ = false;
    bool lost_ = false; // a line or an entry left out (not only characters lexvan's export would leave out)
    bool damaged_ = false;
};

} // namespace qltab
