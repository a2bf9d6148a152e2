// SPDX-License-Identifier: Apache-2.0
// The terminal's sequences (see capabilities.h). The terminfo library is
// loaded only when a terminal's own entry is asked for (output to a
// terminal), so that a run writing to files or pipes never maps it.
#include "terminal/capabilities.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace terminal {

namespace {

// The few terminfo functions used, as ncurses declares them (TERMINAL* kept
// opaque).
struct Terminfo {
    int (*setupterm)(const char*, int, int*) = nullptr;
    char* (*tigetstr)(const char*) = nullptr;
    void* (*set_curterm)(void*) = nullptr;
    int (*del_curterm)(void*) = nullptr;
    char* (*tiparm)(const char*, ...) = nullptr;
};

template <typename Fn>
bool Bind(void* lib, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(lib, name));
    return fn != nullptr;
}

// The library, loaded at the first call; null when none can be loaded.
const Terminfo* LoadTerminfo() {
    static const Terminfo* loaded = []() -> const Terminfo* {
        static Terminfo t;
        for (const char* name : {"libtinfo.so.6", "libncursesw.so.6", "libncurses.so.6", "libtinfo.so.5",
                                 "libncursesw.so.5", "libncurses.so.5"}) {
            void* lib = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (lib == nullptr) continue;
            if (Bind(lib, "setupterm", t.setupterm) && Bind(lib, "tigetstr", t.tigetstr) &&
                Bind(lib, "set_curterm", t.set_curterm) && Bind(lib, "del_curterm", t.del_curterm) &&
                Bind(lib, "tiparm", t.tiparm))
                return &t;
            dlclose(lib);
        }
        return nullptr;
    }();
    return loaded;
}

void AppendNumber(std::string& out, int n) {
    char buf[16] = {};
    const int len = std::snprintf(buf, sizeof buf, "%d", n);
    out.append(buf, static_cast<std::size_t>(len));
}

// A sequence without its padding ($<5>, $<2*/>: a delay the terminal asks
// for, which tputs would turn into a wait, never text to write).
std::string WithoutPadding(const char* s) {
    std::string out;
    for (; *s != '\0'; ++s) {
        if (s[0] == '$' && s[1] == '<') {
            const char* p = s + 2;
            bool digits = false;
            for (; (*p >= '0' && *p <= '9') || *p == '.'; ++p) digits = true;
            while (*p == '*' || *p == '/') ++p;
            if (digits && *p == '>') {
                s = p;
                continue;
            }
        }
        out += *s;
    }
    return out;
}

std::string Entry(const Terminfo& ti, const char* name) {
    char* s = ti.tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return WithoutPadding(s);
}

} // namespace

Capabilities Capabilities::Fixed() {
    Capabilities c;
    c.cup_ = "fixed";
    c.rev_ = "\x1b[7m";
    c.sgr0_ = "\x1b[0m";
    c.civis_ = "\x1b[?25l";
    c.cnorm_ = "\x1b[?25h";
    c.el_ = "\x1b[K";
    c.clear_ = "\x1b[H\x1b[2J";
    return c;
}

Capabilities Capabilities::FixedTerminal() {
    Capabilities c = Fixed();
    c.own_rows_ = true;
    return c;
}

std::optional<Capabilities> Capabilities::FromTerminfo(int fd) {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return std::nullopt;
    const Terminfo* ti = LoadTerminfo();
    if (ti == nullptr) return std::nullopt;
    int error = 0;
    if (ti->setupterm(term, fd, &error) != 0) return std::nullopt; // 0: ncurses' OK
    Capabilities c;
    c.fixed_ = false;
    c.own_rows_ = true;
    c.cup_ = Entry(*ti, "cup");
    c.cuu_ = Entry(*ti, "cuu");
    c.cud_ = Entry(*ti, "cud");
    c.cuf_ = Entry(*ti, "cuf");
    c.cub_ = Entry(*ti, "cub");
    c.cuu1_ = Entry(*ti, "cuu1");
    c.cud1_ = Entry(*ti, "cud1");
    c.cuf1_ = Entry(*ti, "cuf1");
    c.cub1_ = Entry(*ti, "cub1");
    c.rev_ = Entry(*ti, "rev");
    c.sgr0_ = Entry(*ti, "sgr0");
    c.civis_ = Entry(*ti, "civis");
    c.cnorm_ = Entry(*ti, "cnorm");
    c.el_ = Entry(*ti, "el");
    c.clear_ = Entry(*ti, "clear");
    if (c.cud1_ == "\n") c.cud1_.clear(); // a line feed would also return the carriage
    // The strings are copied: the entry itself is not kept.
    ti->del_curterm(ti->set_curterm(nullptr));
    return c;
}

void Capabilities::MoveTo(std::string& out, int row, int column) const {
    if (fixed_) {
        out += "\x1b[";
        AppendNumber(out, row + 1);
        out += ';';
        AppendNumber(out, column + 1);
        out += 'H';
        return;
    }
    if (cup_.empty()) return;
    const char* s = LoadTerminfo()->tiparm(cup_.c_str(), row, column);
    if (s != nullptr) out += s;
}

void Capabilities::Move(std::string& out, int n, char direction) const {
    if (n <= 0) return;
    if (fixed_) {
        out += "\x1b[";
        if (n != 1) AppendNumber(out, n);
        out += direction;
        return;
    }
    const std::string* many = &cuu_;
    const std::string* one = &cuu1_;
    switch (direction) {
    case 'B':
        many = &cud_;
        one = &cud1_;
        break;
    case 'C':
        many = &cuf_;
        one = &cuf1_;
        break;
    case 'D':
        many = &cub_;
        one = &cub1_;
        break;
    default: break;
    }
    if (n == 1 && !one->empty()) {
        out += *one;
    } else if (!many->empty()) {
        const char* s = LoadTerminfo()->tiparm(many->c_str(), n);
        if (s != nullptr) out += s;
    } else {
        for (int i = 0; i < n && !one->empty(); ++i) out += *one;
    }
}

} // namespace terminal
