// SPDX-License-Identifier: Apache-2.0
// The hotkey lists in the resident and the control file.
//
// Control file: count 1, the words of list 1, count 2, the words of list 2,
// every number a 16-bit word low byte first, no header: 4 + 2 x (count 1 +
// count 2) bytes. A load is all or nothing: the whole file is checked
// against the resident's lists before the first word is stored.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "ctlkey/ctlkey.h"
#include "ctlkey/hotkeysu.h"
#include "ctlkey/texts.h"
#include "host/safe_file.h"
#include "machine/interrupts.h"
#include "machine/regs.h"
#include "resident/resident.h"
#include "terminal/console.h"

namespace ctlkey {

namespace {

// The largest control file that can fit: two counts and two full copies.
constexpr std::size_t CONTROL_FILE_MAX = 4 + 4 * HOTKEY_COPY_WORDS;

// A count as the copies can hold it (the start-up check refuses larger
// ones; this only guards a descriptor changed while the program runs).
uint16_t CopyCount(uint16_t count) {
    return count > HOTKEY_COPY_WORDS ? static_cast<uint16_t>(HOTKEY_COPY_WORDS) : count;
}

void PutWord(std::vector<uint8_t>& out, uint16_t w) {
    out.push_back(static_cast<uint8_t>(w & 0xFF));
    out.push_back(static_cast<uint8_t>(w >> 8));
}

uint16_t GetWord(const std::vector<uint8_t>& in, std::size_t at) {
    return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

// Whether the bytes [start, start + size) of the segment touch [other, other + other_size).
bool Overlaps(uint32_t start, uint32_t size, uint32_t other, uint32_t other_size) {
    return size > 0 && other_size > 0 && start < other + other_size && other < start + size;
}

// A block of the data area that an edit may write: inside the segment (no
// wrap past FFFFh), clear of the resident's own low region and of the
// descriptor pointer word.
bool OutsideResidentHeader(uint32_t start, uint32_t size) {
    constexpr uint32_t low_size = uint32_t{resident::RESIDENT_LOW_LAST} - resident::RESIDENT_LOW_FIRST + 1;
    return start + size <= 0x10000 && !Overlaps(start, size, resident::RESIDENT_LOW_FIRST, low_size) &&
           !Overlaps(start, size, resident::HOTKEY_DESCRIPTOR_POINTER, 2);
}

// A list of `count` words at `offset`: clear of the header and of the descriptor.
bool ListUsable(uint16_t offset, uint16_t count, uint16_t descriptor) {
    const uint32_t size = 2 * uint32_t{count};
    return OutsideResidentHeader(offset, size) && !Overlaps(offset, size, descriptor, resident::HOTKEY_DESCRIPTOR_SIZE);
}

void ShowCannotOpen(const std::string& path) {
    printc(texts::CANNOT_OPEN_CONTROL_FILE);
    terminal::console::Write(path);
    terminal::console::Write("\n");
}

} // namespace

void ReadHotkeyList(int list) {
    GET_HOT_KEY_PARA();
    auto& copy = list == 1 ? state.hot_1 : state.hot_2;
    uint16_t& num = list == 1 ? state.hot_1_num : state.hot_2_num;
    num = CopyCount(list == 1 ? GET_HOTKEY_1_INIT() : GET_HOTKEY_2_INIT());
    for (uint16_t i = 0; i < num; ++i) copy[i] = GET_HOTKEY_NEXT();
}

void WriteHotkeyList(int list) {
    const auto& copy = list == 1 ? state.hot_1 : state.hot_2;
    uint16_t& num = list == 1 ? state.hot_1_num : state.hot_2_num;
    num = CopyCount(list == 1 ? GET_HOTKEY_1_INIT() : GET_HOTKEY_2_INIT());
    for (uint16_t i = 0; i < num; ++i) SET_HOTKEY_NEXT(copy[i]);
}

bool HotkeyTablesUsable() {
    const uint16_t descriptor = GET_HOT_KEY_PARA();
    if (descriptor == 0) return false;
    // Counts beyond the copies are no usable tables: never read past them.
    const uint16_t count1 = GET_HOTKEY_1_INIT();
    const uint16_t offset1 = state.hotkey_access.hotkey_cursor;
    const uint16_t count2 = GET_HOTKEY_2_INIT();
    const uint16_t offset2 = state.hotkey_access.hotkey_cursor;
    if (count1 > HOTKEY_COPY_WORDS || count2 > HOTKEY_COPY_WORDS) return false;
    // Lists on the resident's own header or on the descriptor would be
    // overwritten by an edit, and the resident refused from then on.
    return OutsideResidentHeader(descriptor, resident::HOTKEY_DESCRIPTOR_SIZE) &&
           ListUsable(offset1, count1, descriptor) && ListUsable(offset2, count2, descriptor);
}

void SaveHotKey() {
    ReadHotkeyList(1);
    ReadHotkeyList(2);
    LOCATE(texts::SAVE_PROMPT_ROW, texts::SAVE_PROMPT_COLUMN);
    printc(texts::SAVE_PROMPT);
    InputText name{};
    Input(name);
    const std::string typed(name.data());
    // The file system gets the name in the terminal's encoding.
    const std::string path = terminal::console::HostFileName(typed);

    // Existence is asked of the file system, so that an existing file that
    // cannot be read still gets the question.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        printc(texts::OVERWRITE_QUESTION);
        machine::Regs r;
        r.ax = 0x0700; // one key without echo
        machine::int21(r);
        uint8_t key = 'N'; // end of input answers no
        if (!r.cf) {
            key = r.al();
            terminal::console::WriteByte(key);
            // A double-byte character is one key: AH holds its second byte.
            if (key >= 0x80 && r.ah() != 0) terminal::console::WriteByte(r.ah());
        }
        printc(texts::NEWLINE);
        if (key == 'N' || key == 'n') return;
    }

    std::vector<uint8_t> bytes;
    PutWord(bytes, state.hot_1_num);
    for (uint16_t i = 0; i < state.hot_1_num; ++i) PutWord(bytes, state.hot_1[i]);
    PutWord(bytes, state.hot_2_num);
    for (uint16_t i = 0; i < state.hot_2_num; ++i) PutWord(bytes, state.hot_2[i]);

    host::SafeFile file;
    const bool saved = file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
    if (!saved) {
        file.Abandon();
        LOCATE(texts::CANNOT_OPEN_ROW, texts::CANNOT_OPEN_COLUMN);
        ShowCannotOpen(typed);
        InputText ignored{};
        Input(ignored); // wait for Enter before the menu comes back
    }
}

bool LoadControlFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        ShowCannotOpen(path);
        return false;
    }
    // Nothing past the largest file that can fit is ever needed.
    std::vector<uint8_t> data(CONTROL_FILE_MAX, 0);
    const std::size_t size = std::fread(data.data(), 1, data.size(), f);
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (read_failed) { // a directory, an I/O error
        ShowCannotOpen(path);
        return false;
    }
    data.resize(size);

    GET_HOT_KEY_PARA();
    const uint16_t count1 = GET_HOTKEY_1_INIT();
    const uint16_t count2 = GET_HOTKEY_2_INIT();
    state.hot_1_num = CopyCount(count1);
    state.hot_2_num = CopyCount(count2);

    // The whole file first: both counts and every word present.
    const std::size_t count2_at = 2 + 2 * std::size_t{count1};
    const std::size_t end = count2_at + 2 + 2 * std::size_t{count2};
    const bool fits = count1 <= HOTKEY_COPY_WORDS && count2 <= HOTKEY_COPY_WORDS && size >= 2 &&
                      GetWord(data, 0) == count1 && size >= count2_at + 2 && GetWord(data, count2_at) == count2 &&
                      size >= end;
    if (!fits) {
        printc(texts::LENGTH_MISMATCH);
        return false;
    }

    GET_HOTKEY_1_INIT();
    for (uint16_t i = 0; i < count1; ++i) SET_HOTKEY_NEXT(GetWord(data, 2 + 2 * std::size_t{i}));
    GET_HOTKEY_2_INIT();
    for (uint16_t i = 0; i < count2; ++i) SET_HOTKEY_NEXT(GetWord(data, count2_at + 2 + 2 * std::size_t{i}));
    printc(texts::LOAD_DONE);
    return true;
}

} // namespace ctlkey
