// SPDX-License-Identifier: Apache-2.0
#include "qltab/report.h"

#include <cstdio>

#include "qltab/progress.h"
#include "qltab/tr.h"

namespace qltab {

std::string PlaceOf(const std::string& file, const Problem& p) {
    std::string place = file;
    if (p.line > 0) place += ":" + std::to_string(p.line);
    if (p.line > 0 && p.column > 0) place += ":" + std::to_string(p.column);
    return place;
}

// A note returns before the flags, so it can mark neither a failure nor a drop.
void Report::At(const std::string& file, const Problem& p) {
    if (p.note) {
        Note(PlaceOf(file, p), p.what);
        return;
    }
    Say(PlaceOf(file, p), p.what);
    if (p.failure)
        failures_ = true;
    else
        dropped_ = true;
    // Narrower than dropped_: a problem marked kept sets dropped_ alone, and StrictText words its
    // message by the difference.
    if (!p.failure && !p.kept) lost_ = true;
}

void Report::Note(const std::string& file, const std::string& what) {
    if (holding_) {
        held_.push_back(Held{1, file, what});
        return;
    }
    // A drawn bar leaves the cursor on its own line; uncleared, the message would run on after it.
    Progress::ClearLine();
    Print(stderr, "qltab: %s: %s: %s\n", file.c_str(), Tr("note"), what.c_str());
}

void Report::Say(const std::string& file, const std::string& what) {
    if (holding_) {
        held_.push_back(Held{0, file, what});
        return;
    }
    Progress::ClearLine();
    Print(stderr, "qltab: %s: %s\n", file.c_str(), what.c_str());
}

void Report::Usage(const std::string& what) {
    if (holding_) {
        // With no file to name, the text travels in the file slot, where Release looks for it.
        held_.push_back(Held{2, what, {}});
        failures_ = true;
        return;
    }
    Progress::ClearLine();
    Print(stderr, "qltab: %s\n%s\n", what.c_str(), Tr("Try 'qltab --help' for more information."));
    failures_ = true;
}

// Replays in the order held, through the methods of `into`, so a holding `into` queues them again.
// Say and Note set no flags, hence the merge below.
void Report::Release(Report& into) {
    for (const Held& h : held_) {
        if (h.kind == 1)
            into.Note(h.file, h.what);
        else if (h.kind == 2)
            into.Usage(h.file);
        else
            into.Say(h.file, h.what);
    }
    held_.clear();
    into.failures_ |= failures_;
    into.dropped_ |= dropped_;
    into.lost_ |= lost_;
    into.damaged_ |= damaged_;
}

const char* Report::StrictText() const {
    return lost_ ? Tr("lines left out under --strict; nothing written")
                 : Tr("characters that lexvan's export leaves out, under --strict; nothing written");
}

} // namespace qltab
