// SPDX-License-Identifier: Apache-2.0
// The DOS console: standard output through the video BIOS's screen, the display
// (raw bytes or the UTF-8 renderer), the output buffer and the screen dump.
// See console.h.
#include "terminal/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "codesets/codesets.h"
#include "host/cleanup.h"
#include "host/write_all.h"
#include "pc/keyboard.h"
#include "pc/video.h"
#include "terminal/capabilities.h"
#include "terminal/charset.h"
#include "terminal/renderer.h"
#include "terminal/screen_text.h"
#include "terminal/terminal_mode.h"

namespace terminal::console {

namespace {

enum class Display { Raw, Utf8 };

constexpr std::size_t RAW_FLUSH_SIZE = 64 * 1024;

struct ConsoleState {
    pc::Screen& screen = pc::video::TheScreen();
    bool initialised = false;
    Display display = Display::Raw;
    Layout layout = Layout::Stream;
    std::string out;
    std::optional<Renderer> renderer; // utf8 display only
    // Standard output is a terminal shown with its locale and terminfo.
    bool terminal = false;
    Capabilities caps = Capabilities::Fixed();
    Charset charset;
    bool too_small = false; // the window cannot show the full screen now
    FullScreenCheck check;
    std::string (*state_path)() = nullptr;
    // What the renderer writes at the end, kept for a cleanup at a signal.
    char end_bytes[128] = {};
    volatile std::size_t end_length = 0;
    std::string dump_path;
    int dump_count = 0;
    bool shut_down = false;
    volatile sig_atomic_t busy = 0; // the output buffer is being changed
};

// Constructed before main, so it outlives the exit handlers that Init registers.
ConsoleState g_console;

class Busy {
public:
    Busy() { g_console.busy = 1; }
    ~Busy() { g_console.busy = 0; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

void Flush() {
    if (g_console.out.empty()) return;
    host::WriteAll(1, g_console.out.data(), g_console.out.size());
    g_console.out.clear();
}

void Dump() {
    if (g_console.dump_path.empty()) return;
    std::string text = "=== screen " + std::to_string(++g_console.dump_count) + " ===\n";
    text += ScreenText(g_console.screen);
    int fd = ::open(g_console.dump_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    host::WriteAll(fd, text.data(), text.size());
    ::close(fd);
}

// Writes n in decimal into buf; returns the length.
std::size_t FormatNumber(char* buf, int n) {
    char tmp[12] = {};
    std::size_t len = 0;
    do {
        tmp[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && len < sizeof tmp);
    for (std::size_t i = 0; i < len; ++i) buf[i] = tmp[len - 1 - i];
    return len;
}

// The cleanup action (exit and signals): only what is async-signal-safe.
// Shows the output already buffered, unless a signal came while it was being
// changed, and gives the terminal back.
void RestoreOnCleanup() {
    if (g_console.shut_down) {
        terminal::RestoreTerminal();
        return;
    }
    if (!g_console.busy && !g_console.out.empty()) {
        host::WriteAll(1, g_console.out.data(), g_console.out.size());
        g_console.out.clear();
    }
    if (g_console.display == Display::Utf8 && g_console.caps.own_rows()) {
        host::WriteAll(1, g_console.end_bytes, g_console.end_length);
    } else if (g_console.display == Display::Utf8) {
        char buf[48] = {};
        std::size_t len = 0;
        if (g_console.renderer && g_console.renderer->full_screen_active()) {
            pc::Position p = g_console.screen.cursor();
            buf[len++] = '\x1b';
            buf[len++] = '[';
            len += FormatNumber(buf + len, p.row + 1);
            buf[len++] = ';';
            len += FormatNumber(buf + len, p.column + 1);
            buf[len++] = 'H';
        }
        const char reset[] = "\x1b[0m\x1b[?25h";
        std::memcpy(buf + len, reset, sizeof reset - 1);
        len += sizeof reset - 1;
        host::WriteAll(1, buf, len);
    }
    terminal::RestoreTerminal();
}

void ShutdownAtExit() {
    Shutdown();
}

Display ChooseDisplay() {
    const char* forced = std::getenv("QL_DISPLAY");
    if (forced != nullptr) {
        if (std::strcmp(forced, "raw") == 0) return Display::Raw;
        if (std::strcmp(forced, "utf8") == 0) return Display::Utf8;
    }
    if (!isatty(1)) return Display::Raw;
    // Only on a terminal: the locale's character set and the terminfo entry.
    g_console.terminal = true;
    g_console.charset = Charset::ForCodeset(Charset::LocaleCodeset());
    std::optional<Capabilities> caps = Capabilities::FromTerminfo(1);
    g_console.caps = caps ? std::move(*caps) : Capabilities::FixedTerminal();
    return Display::Utf8;
}

// The window's size; false when it cannot be asked (utf8 forced on a pipe).
bool WindowSize(int& columns, int& rows) {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

// The terminal holds the full screen. A size that cannot be asked is taken
// as fitting.
bool FullScreenFits() {
    g_console.check = FullScreenCheck{};
    if (g_console.display != Display::Utf8) return true;
    if (!g_console.caps.can_address()) {
        g_console.check.fits = false;
        g_console.check.addressable = false;
        return false;
    }
    int columns = 0;
    int rows = 0;
    if (!WindowSize(columns, rows)) return true;
    g_console.check.columns = columns;
    g_console.check.rows = rows;
    g_console.check.fits = columns >= pc::SCREEN_COLUMNS && rows >= pc::SCREEN_ROWS;
    return g_console.check.fits;
}

void UseLayout(Layout layout) {
    g_console.layout = layout;
    if (g_console.display == Display::Utf8) {
        g_console.renderer.emplace(g_console.screen, layout, g_console.out, g_console.caps,
                                   g_console.terminal ? &g_console.charset : nullptr);
        g_console.screen.set_observer(&*g_console.renderer);
        if (layout == Layout::FullScreen && isatty(1)) terminal::WatchResize();
    }
}

// Keeps what the renderer writes at the end for RestoreOnCleanup.
void RememberEnd() {
    if (!g_console.renderer || !g_console.caps.own_rows()) return;
    std::string end;
    g_console.renderer->EndSequence(end);
    if (end.size() > sizeof g_console.end_bytes) return;
    g_console.end_length = 0;
    std::memcpy(g_console.end_bytes, end.data(), end.size());
    g_console.end_length = end.size();
}

// Shows the screen again when the terminal was resized or used by the shell
// (continued after a stop); while the window is too small, one line says so.
void LookAtTerminal() {
    if (!g_console.renderer || !g_console.renderer->full_screen_active()) return;
    const bool resized = terminal::TakeResized();
    const bool continued = terminal::TakeContinued();
    if (!resized && !continued) return;
    int columns = 0;
    int rows = 0;
    if (WindowSize(columns, rows) && (columns < pc::SCREEN_COLUMNS || rows < pc::SCREEN_ROWS)) {
        const std::string message = "The window is " + std::to_string(columns) + " x " + std::to_string(rows) +
                                    "; it needs " + std::to_string(pc::SCREEN_COLUMNS) + " x " +
                                    std::to_string(pc::SCREEN_ROWS) + ".";
        g_console.renderer->ShowTooSmall(message, columns);
        g_console.too_small = true;
    } else {
        g_console.too_small = false;
        g_console.renderer->TerminalDisturbed();
        g_console.renderer->Present();
        RememberEnd();
    }
    Flush();
}

// The keyboard's view of the console.
class KeyboardSide : public pc::keyboard::Console {
public:
    void BeforeRead() override { BeforeKeyboardRead(); }
    void Echo(std::string_view bytes) override { console::Echo(bytes); }
    bool ShowsTerminal() override { return console::ShowsTerminal(); }
    void RawTerminal(bool on) override {
        if (on)
            terminal::EnterRawMode();
        else
            terminal::RestoreTerminal();
    }
    pc::keyboard::KeyShape InputShape() override { return g_console.charset.shape(); }
    char32_t DecodeKey(std::string_view bytes) override { return g_console.charset.Decode(bytes); }
    void Wake() override {
        Busy busy;
        LookAtTerminal();
    }
    bool DiscardKeys() override { return g_console.too_small; }
};

KeyboardSide g_keyboard_side;

// The bytes on the screen as teletype output, in the display code set; that
// code set back, for the renderer.
uint8_t TeletypeToScreen(std::string_view bytes) {
    const uint8_t code_set = pc::video::DisplayCodeSet();
    for (char c : bytes) g_console.screen.Teletype(static_cast<uint8_t>(c), code_set);
    return code_set;
}

} // namespace

void Install() {
    pc::keyboard::SetConsole(&terminal::console::g_keyboard_side);
}

bool ReserveStandardDescriptors() {
    // A closed standard output or error is held by /dev/null open for
    // reading only: what is written there fails (a text sent to /dev/stdout
    // is refused, never lost as a success); a closed input reads as empty.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDONLY) == -1) return false;
    }
    return true;
}

bool Init(terminal::Layout layout) {
    if (g_console.initialised) {
        // A later call switches the layout (ctlkey streams its start-up
        // messages, then takes the screen for its menus).
        if (layout == g_console.layout) return true;
        if (layout == Layout::FullScreen && !FullScreenFits()) return false;
        Busy busy;
        Flush();
        UseLayout(layout);
        return true;
    }
    g_console.initialised = true;
    g_console.display = ChooseDisplay();
    const char* dump = std::getenv("QL_SCREEN_DUMP");
    if (dump != nullptr) g_console.dump_path = dump;
    bool fits = layout != Layout::FullScreen || FullScreenFits();
    UseLayout(fits ? layout : Layout::Stream);
    host::RegisterCleanup(&RestoreOnCleanup);
    host::InstallSignalHandlers();
    std::atexit(&ShutdownAtExit); // after the cleanup table's own: runs before it
    return fits;
}

pc::Screen& GetScreen() {
    return g_console.screen;
}

void Write(std::string_view bytes) {
    if (!g_console.initialised) Init(terminal::Layout::Stream);
    if (bytes.empty()) return;
    Busy busy;
    const uint8_t code_set = terminal::console::TeletypeToScreen(bytes);
    if (g_console.display == Display::Raw) {
        g_console.out.append(bytes);
        // After Shutdown (a cleanup action's last words) nothing flushes later.
        if (g_console.out.size() >= RAW_FLUSH_SIZE || g_console.shut_down) Flush();
        return;
    }
    g_console.renderer->Text(bytes, code_set);
    if (!g_console.renderer->full_screen_active())
        Flush();
    else if (g_console.shut_down) {
        g_console.renderer->Present();
        Flush();
    }
}

void WriteByte(uint8_t byte) {
    char c = static_cast<char>(byte);
    Write(std::string_view(&c, 1));
}

void Echo(std::string_view bytes) {
    if (!g_console.initialised) Init(terminal::Layout::Stream);
    if (bytes.empty()) return;
    Busy busy;
    const uint8_t code_set = terminal::console::TeletypeToScreen(bytes);
    if (g_console.display == Display::Raw) return;
    LookAtTerminal();
    g_console.renderer->Text(bytes, code_set);
    if (!g_console.too_small) g_console.renderer->Present();
    RememberEnd();
    Flush();
}

void BeforeKeyboardRead() {
    if (!g_console.initialised) Init(terminal::Layout::Stream);
    {
        Busy busy;
        if (g_console.renderer) {
            LookAtTerminal();
            if (!g_console.too_small) g_console.renderer->Present();
            RememberEnd();
        }
        Flush();
    }
    Dump();
}

void FlushOutput() {
    if (!g_console.initialised) return;
    Busy busy;
    if (g_console.renderer && !g_console.too_small) g_console.renderer->Present();
    RememberEnd();
    Flush();
}

bool ShowsTerminal() {
    if (!g_console.initialised) Init(terminal::Layout::Stream);
    return g_console.display == Display::Utf8;
}

FullScreenCheck LastFullScreenCheck() {
    return g_console.check;
}

std::string DisplaySettingError() {
    const char* forced = std::getenv("QL_DISPLAY");
    if (forced == nullptr || *forced == '\0' || std::strcmp(forced, "raw") == 0 || std::strcmp(forced, "utf8") == 0) {
        return {};
    }
    return std::string("QL_DISPLAY=") + forced + " is not a display: use raw or utf8 (or leave it unset)";
}

void SetStatePathSource(std::string (*source)()) {
    g_console.state_path = source;
}

void HintResidentAbsent(std::string_view program) {
    if (!isatty(2)) return;
    FlushOutput();
    std::string hint = std::string(program) + ": load the emulated resident with `qlemu load`";
    if (g_console.state_path != nullptr) hint += " (state file " + g_console.state_path() + ")";
    hint += "\n";
    host::WriteAll(2, hint.data(), hint.size());
}

std::string HostFileName(std::string_view typed) {
    const bool wide = std::any_of(typed.begin(), typed.end(), [](char c) { return static_cast<uint8_t>(c) >= 0x80; });
    if (!wide || !g_console.terminal || !isatty(0)) return std::string(typed);
    const uint8_t code_set = pc::video::DisplayCodeSet();
    std::string name;
    for (std::size_t i = 0; i < typed.size(); ++i) {
        const auto b = static_cast<uint8_t>(typed[i]);
        if (b < 0x80) {
            name += static_cast<char>(b);
            continue;
        }
        if (i + 1 >= typed.size()) return std::string(typed);
        const auto code = static_cast<uint16_t>(b << 8 | static_cast<uint8_t>(typed[i + 1]));
        const char32_t u = codesets::ToUnicode(code_set, code);
        if (u == 0 || !g_console.charset.Encode(name, u)) return std::string(typed);
        ++i;
    }
    return name;
}

void Shutdown() {
    if (!g_console.initialised || g_console.shut_down) return;
    {
        Busy busy;
        if (g_console.renderer) g_console.renderer->Finish();
        Flush();
    }
    Dump();
    g_console.shut_down = true;
    terminal::RestoreTerminal();
}

} // namespace terminal::console
