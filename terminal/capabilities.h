// SPDX-License-Identifier: Apache-2.0
// What the renderer writes for each terminal operation: the fixed ANSI
// sequences, or the terminal's own from terminfo (ncurses' tinfo).
//
// Fixed (Fixed()): ESC[r;cH, ESC[nA/B/C/D, ESC[7m / ESC[0m, ESC[?25l/h; the
// full screen clears the whole terminal (ESC[H ESC[2J). This is what a run
// whose output is not a terminal writes (QL_DISPLAY=utf8).
// terminfo (FromTerminfo()): cup, cuu/cud/cuf/cub (or their one-step forms),
// rev, sgr0, civis, cnorm, el; the full screen clears only its own rows, and
// at the end the cursor goes to the line below what the screen shows. A
// capability the terminal lacks writes nothing; without cup the terminal
// cannot hold the full screen.
#pragma once

#include <optional>
#include <string>

namespace terminal {

class Capabilities {
public:
    static Capabilities Fixed();
    // The fixed sequences with the terminal's behaviour (own rows only, the
    // line below at the end): for a terminal whose terminfo entry is unknown.
    static Capabilities FixedTerminal();
    // The entry of $TERM (TERMINFO and the usual places); nullopt when there
    // is none. `fd` is the terminal's descriptor.
    static std::optional<Capabilities> FromTerminfo(int fd);

    bool can_address() const { return !cup_.empty(); }
    // Clears only the rows it uses and ends below them (not the fixed profile).
    bool own_rows() const { return own_rows_; }

    void MoveTo(std::string& out, int row, int column) const;
    // n steps 'A' up, 'B' down, 'C' right, 'D' left (nothing for n <= 0).
    void Move(std::string& out, int n, char direction) const;
    void Reverse(std::string& out) const { out += rev_; }
    void Normal(std::string& out) const { out += sgr0_; }
    void HideCursor(std::string& out) const { out += civis_; }
    void ShowCursor(std::string& out) const { out += cnorm_; }
    // From the cursor to the end of its line (nothing when the terminal cannot).
    void ClearToEnd(std::string& out) const { out += el_; }
    bool can_clear_to_end() const { return !el_.empty(); }
    // Home and the whole terminal cleared (the fixed profile's full screen).
    void ClearAll(std::string& out) const { out += clear_; }

private:
    bool fixed_ = true;
    bool own_rows_ = false;
    std::string cup_, cuu_, cud_, cuf_, cub_, cuu1_, cud1_, cuf1_, cub1_;
    std::string rev_, sgr0_, civis_, cnorm_, el_, clear_;
};

} // namespace terminal
