// SPDX-License-Identifier: Apache-2.0
// A resident played by the test (INT 10h and the INT 21h keyboard), for unit
// tests of the converter's start-up, header check and export. Every call is
// recorded; standard output is captured while the fixture lives.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "lexvan/lexvan.h"
#include "lexvan/report.h"
#include "lexvan/state.h"
#include "machine/interrupts.h"
#include "terminal/console.h"
#include "tests/support/run.h"

namespace lxunit {

struct Call {
    uint16_t ax, bx, cx, dx;
    std::size_t si_size;
};

class PlayedResident : public ::testing::Test {
protected:
    // What the played resident reports and does.
    bool present = true;
    bool gone = false; // the resident vanished: every call comes back unchanged
    uint8_t language = 0;
    uint8_t high = 13;
    uint8_t low = 11;
    std::set<uint8_t> available{0, 11, 13};
    std::set<uint16_t> unconvertible; // internal codes (first << 8 | second) without an equivalent
    uint8_t cursor_row = 5, cursor_column = 30;
    std::deque<int> keys; // -1: end of input

    std::vector<Call> calls;

    void SetUp() override {
        // Output compared byte for byte: raw, whatever the environment says
        // (the console decides once per process; lexvan_display.cpp sets it
        // before any test).
        setenv("QL_DISPLAY", "raw", 1);
        lexvan::ResetState();
        previous10_ = machine::SetInt10Handler([this](machine::Regs& r) { Int10(r); });
        previous21_ = machine::SetInt21Handler([this](machine::Regs& r) { Int21(r); });
        // Standard output into a file of ours.
        std::fflush(stdout);
        terminal::console::BeforeKeyboardRead();
        out_path_ = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/lxunit-out-XXXXXX";
        int fd = mkstemp(out_path_.data());
        saved_stdout_ = dup(1);
        dup2(fd, 1);
        close(fd);
        ASSERT_FALSE(terminal::console::ShowsTerminal()) << "the console was started with another display";
    }

    void TearDown() override {
        Output();
        std::fflush(stdout);
        dup2(saved_stdout_, 1);
        close(saved_stdout_);
        // The test's own failure reports went into the capture too.
        if (HasFailure()) std::fprintf(stderr, "%s\n", qltest::ReadFile(out_path_).c_str());
        unlink(out_path_.c_str());
        machine::SetInt10Handler(previous10_);
        machine::SetInt21Handler(previous21_);
        lexvan::ResetState();
    }

    // Everything written to standard output since the last call.
    std::string Output() {
        terminal::console::BeforeKeyboardRead(); // flushes the console's output
        std::string all;
        if (FILE* f = std::fopen(out_path_.c_str(), "rb")) {
            char buf[4096];
            std::size_t n = 0;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
            std::fclose(f);
        }
        std::string fresh = all.substr(std::min(seen_, all.size()));
        seen_ = all.size();
        return fresh;
    }

    std::vector<Call> CallsOf(uint16_t ax) const {
        std::vector<Call> found;
        for (const Call& c : calls) {
            if (c.ax == ax) found.push_back(c);
        }
        return found;
    }

    // Run a routine that ends the program; its exit status.
    template <typename Fn>
    int Ends(Fn&& fn) {
        try {
            fn();
        } catch (const lexvan::ProgramEnd& end) {
            return end.status;
        }
        ADD_FAILURE() << "the program did not end";
        return -1;
    }

private:
    void Int10(machine::Regs& r) {
        calls.push_back({r.ax, r.bx, r.cx, r.dx, r.si_size});
        if (gone) return;
        if (r.ah() == 0x91) {
            if (!present) return; // AX stays 9100h
            r.ax = 0x0200;
            r.bx = 0xB000;
            r.set_dl(static_cast<uint8_t>((high << 4) | low));
            return;
        }
        switch (r.ax) {
        case 0x804E: r.set_dh(language); return;
        case 0x8C08: high = r.bh(); return;
        case 0x8C07: low = r.bh(); return;
        case 0x9382: {
            const uint16_t code = static_cast<uint16_t>(r.dl() << 8 | r.dh());
            const bool ok = r.bl() == lexvan::INTERNAL_CODE ? available.count(r.bh()) && !unconvertible.count(code)
                                                            : r.bl() == r.bh() && available.count(r.bl());
            r.ax = ok ? static_cast<uint16_t>(r.dh() << 8 | r.dl()) : 0;
            return;
        }
        case 0x9380: {
            bool ok = available.count(r.bh()) && r.si == r.di && r.cx <= r.si_size && r.cx % 2 == 0;
            for (std::size_t i = 0; ok && i + 1 < r.cx; i += 2) {
                if (unconvertible.count(static_cast<uint16_t>(r.si[i] << 8 | r.si[i + 1]))) ok = false;
            }
            r.ax = ok ? 0 : 1;
            return;
        }
        default: break;
        }
        if (r.ah() == 0x03) {
            r.set_dh(cursor_row);
            r.set_dl(cursor_column);
        } else if (r.ah() == 0x02) {
            cursor_row = r.dh();
            cursor_column = r.dl();
        }
    }

    void Int21(machine::Regs& r) {
        if (r.ah() != 0x08) return;
        if (keys.empty() || keys.front() < 0) {
            r.cf = true;
            r.set_al(0);
            return;
        }
        r.cf = false;
        r.set_al(static_cast<uint8_t>(keys.front()));
        keys.pop_front();
    }

    machine::InterruptHandler previous10_;
    machine::InterruptHandler previous21_;
    std::string out_path_;
    int saved_stdout_ = -1;
    std::size_t seen_ = 0;
};

} // namespace lxunit
