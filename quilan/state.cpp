// SPDX-License-Identifier: Apache-2.0
// The emulated resident's control operations on its data area: load,
// unload, status (the path in state_paths.cpp, the mapping in
// state_mapping.cpp).
#include "quilan/state.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "keytable/keytable.h"
#include "quilan/state_internal.h"

namespace quilan {
namespace {

// With hotkeys off, a zero descriptor pointer is the whole result, and ReadStatus takes that zero
// as no tables. Otherwise this fills a descriptor of four words (offset and count of list 1, then
// of list 2) and both lists, then stores the pointer.
void WriteLists(uint8_t* base, const Settings& s) {
    if (!s.hotkeys) {
        machine::StoreWord(base, area::DESCRIPTOR_POINTER, 0);
        return;
    }
    machine::StoreWord(base, area::DESCRIPTOR + 0, area::LIST1);
    // The count is stored as given, whatever keys the loop below writes: a count two above
    // DEFAULT_LIST1_COUNT takes in two FFFFh words.
    machine::StoreWord(base, area::DESCRIPTOR + 2, s.list1_count);
    machine::StoreWord(base, area::DESCRIPTOR + 4, area::LIST2);
    machine::StoreWord(base, area::DESCRIPTOR + 6, s.list2_count);
    for (uint16_t i = 0; i < area::LIST_ROOM; ++i) {
        const uint16_t k1 = i < area::DEFAULT_LIST1_COUNT ? area::DEFAULT_LIST1[i] : 0xFFFF;
        const uint16_t k2 = i < area::DEFAULT_LIST2_COUNT ? area::DEFAULT_LIST2[i] : 0xFFFF;
        machine::StoreWord(base, static_cast<uint16_t>(area::LIST1 + 2 * i), k1);
        machine::StoreWord(base, static_cast<uint16_t>(area::LIST2 + 2 * i), k2);
    }
    machine::StoreWord(base, area::DESCRIPTOR_POINTER, area::DESCRIPTOR);
}

// Everything but the mark: settings, status byte, descriptor and lists.
void WriteSettings(uint8_t* base, const Settings& s) {
    // The LOADED byte is left to the callers, which set it to 1 once this has returned.
    machine::StoreByte(base, area::LANGUAGE, s.language);
    machine::StoreByte(base, area::CODE_SET_HIGH, s.code_set_high);
    machine::StoreByte(base, area::CODE_SET_LOW, s.code_set_low);
    machine::StoreWord(base, area::AVAILABLE, s.available);
    machine::StoreWord(base, area::VERSION, s.version);
    // Settings has no field for this mode, so a load turns it off.
    machine::StoreByte(base, area::CHINESE_MODE, 0);
    machine::StoreByte(base, area::STATUS_BYTE, s.status_byte);
    // The lists are filled before the descriptor pointer names them.
    machine::StoreWord(base, area::DESCRIPTOR_POINTER, 0);
    // Clears old words as well: with hotkeys off, WriteLists returns without touching the
    // descriptor or the lists.
    for (uint16_t off = area::DESCRIPTOR; off < area::LISTS_END; off = static_cast<uint16_t>(off + 2)) {
        machine::StoreWord(base, off, 0);
    }
    WriteLists(base, s);
}

// Map, run, unmap.
template <typename F>
bool WithArea(const std::string& path, std::string& error, F&& f) {
    // f runs only on a mapped area, and its pointer is dead after UnmapArea, so f must copy out
    // what it needs. True means only that the mapping worked.
    uint8_t* base = MapArea(path, error);
    if (base == nullptr) {
        return false;
    }
    f(base);
    UnmapArea(base);
    return true;
}

// The digits are a minimum width: 1Fh with 4 digits gives "001F", while a longer value is printed
// in full.
std::string Hex(unsigned value, int digits) {
    char buf[16] = {};
    std::snprintf(buf, sizeof buf, "%0*X", digits, value);
    return buf;
}

// Bit n stands for code set n: mask 8005h gives "0,2,15", and mask 0 gives "none".
std::string CodeSetList(uint16_t mask) {
    std::string out;
    for (int n = 0; n < 16; ++n) {
        if ((mask >> n) & 1) {
            out += (out.empty() ? "" : ",") + std::to_string(n);
        }
    }
    return out.empty() ? "none" : out;
}

} // namespace

// Needs only a writable buffer, not a mapping: CreateStateFile passes zeroed memory and writes it
// out afterwards. LoadResident doesn't write the mark, since OpenAndMap has already required it.
void WriteDefaults(uint8_t* base) {
    std::memcpy(base + area::MARK, area::MARK_BYTES, area::MARK_SIZE);
    WriteSettings(base, Settings{});
    machine::StoreByte(base, area::LOADED, 1);
}

// Returns the first failure found, so settings with several faults report one at a time.
std::string CheckSettings(const Settings& s) {
    if (s.language > 15) {
        return "language " + std::to_string(s.language) + " is above 15";
    }
    // A code set number is also a bit position in the 16-bit available word. Whether that bit is
    // set isn't checked: code set 3 passes with available 0.
    if (s.code_set_high > 15) {
        return "code set " + std::to_string(s.code_set_high) + " is above 15";
    }
    if (s.code_set_low > 15) {
        return "code set " + std::to_string(s.code_set_low) + " is above 15";
    }
    if (s.version == 0x0000 || s.version == protocol::INFO) {
        return "version word " + Hex(s.version, 4) + "h reads as an absent resident";
    }
    // WriteLists fills LIST_ROOM words per list, so a larger count would make the descriptor claim
    // words past the list. The check applies with hotkeys off too.
    if (s.list1_count > area::LIST_ROOM || s.list2_count > area::LIST_ROOM) {
        return "a hotkey list holds at most " + std::to_string(area::LIST_ROOM) + " words";
    }
    return {};
}

bool LoadResident(const std::string& path, const Settings& settings, std::string& error) {
    // Checked before the mapping, so rejected settings neither change nor create the file.
    error = CheckSettings(settings);
    if (!error.empty()) {
        return false;
    }
    return WithArea(path, error, [&](uint8_t* base) {
        // Other processes share this memory, so the resident is marked absent while its fields are
        // rewritten and marked loaded only at the end.
        machine::StoreByte(base, area::LOADED, 0);
        WriteSettings(base, settings);
        machine::StoreByte(base, area::LOADED, 1);
    });
}

// When the file is missing, MapArea first creates it with the defaults, loaded; the flag is then
// cleared in that new file.
bool UnloadResident(const std::string& path, std::string& error) {
    return WithArea(path, error, [](uint8_t* base) { machine::StoreByte(base, area::LOADED, 0); });
}

// Asking for the status of a missing file creates it too, and reports the defaults as loaded.
bool ReadStatus(const std::string& path, Status& status, std::string& error) {
    // When the mapping fails, the caller is left with the path and the default settings, nothing
    // from an earlier call.
    status = Status{};
    status.path = path;
    return WithArea(path, error, [&](uint8_t* base) {
        status.loaded = machine::LoadByte(base, area::LOADED) != 0;
        Settings& s = status.settings;
        s.language = machine::LoadByte(base, area::LANGUAGE);
        s.code_set_high = machine::LoadByte(base, area::CODE_SET_HIGH);
        s.code_set_low = machine::LoadByte(base, area::CODE_SET_LOW);
        s.available = machine::LoadWord(base, area::AVAILABLE);
        s.version = machine::LoadWord(base, area::VERSION);
        s.status_byte = machine::LoadByte(base, area::STATUS_BYTE);
        status.chinese_mode = machine::LoadByte(base, area::CHINESE_MODE) != 0;
        status.descriptor_offset = machine::LoadWord(base, area::DESCRIPTOR_POINTER);
        // The area holds no hotkey flag; a nonzero pointer stands for one, as WriteLists leaves
        // it.
        s.hotkeys = status.descriptor_offset != 0;
        if (!s.hotkeys) {
            // The Settings defaults are the default key counts, so they must be zeroed when there
            // are no lists.
            s.list1_count = 0;
            s.list2_count = 0;
            return;
        }
        // The descriptor is followed wherever the pointer names it, not assumed at
        // area::DESCRIPTOR. The casts wrap offsets at 64 KiB: from FFFEh, d + 2 is 0000h.
        const uint16_t d = status.descriptor_offset;
        status.list1_offset = machine::LoadWord(base, d);
        s.list1_count = machine::LoadWord(base, static_cast<uint16_t>(d + 2));
        status.list2_offset = machine::LoadWord(base, static_cast<uint16_t>(d + 4));
        s.list2_count = machine::LoadWord(base, static_cast<uint16_t>(d + 6));
        // The stored count is kept even above LIST_ROOM, and only the copying stops there, so
        // FormatStatus can report the difference.
        for (uint16_t i = 0; i < s.list1_count && i < area::LIST_ROOM; ++i) {
            status.list1.push_back(machine::LoadWord(base, static_cast<uint16_t>(status.list1_offset + 2 * i)));
        }
        for (uint16_t i = 0; i < s.list2_count && i < area::LIST_ROOM; ++i) {
            status.list2.push_back(machine::LoadWord(base, static_cast<uint16_t>(status.list2_offset + 2 * i)));
        }
    });
}

std::string FormatStatus(const Status& st) {
    const Settings& s = st.settings;
    std::string out;
    auto line = [&out](std::string_view label, const std::string& value) {
        out += label;
        out += value;
        out += '\n';
    };
    line("state file:    ", st.path);
    line("resident:      ", st.loaded ? "loaded" : "unloaded (absent)");
    line("version word:  ", Hex(s.version, 4) + "h");
    line("language:      ", std::to_string(s.language));
    line("code set high: ", std::to_string(s.code_set_high));
    line("code set low:  ", std::to_string(s.code_set_low));
    line("available:     ", CodeSetList(s.available));
    line("chinese mode:  ", st.chinese_mode ? "on" : "off");
    line("status byte:   ", Hex(s.status_byte, 2) + "h");
    if (!s.hotkeys) {
        line("hotkey tables: ", "none");
        return out;
    }
    line("hotkey tables: ", "descriptor at " + Hex(st.descriptor_offset, 4) + "h");
    // The count is the one stored in the descriptor, while words holds what ReadStatus copied, so
    // the heading may give more words than the rows below it.
    auto list = [&](int number, uint16_t offset, uint16_t count, const std::vector<uint16_t>& words) {
        out += "list " + std::to_string(number) + ": " + std::to_string(count) + " words at " + Hex(offset, 4) + "h";
        if (count > area::LIST_ROOM) {
            out += " (more than " + std::to_string(area::LIST_ROOM) + ": the first " + std::to_string(area::LIST_ROOM) +
                   " shown)";
        }
        out += '\n';
        for (std::size_t i = 0; i < words.size(); ++i) {
            char slot[24] = {};
            // Slots are numbered from 1 and padded to three columns: index 0 prints as "  1".
            std::snprintf(slot, sizeof slot, "%3zu", i + 1);
            out += std::string("  ") + slot + "  " + Hex(words[i], 4) + "h  " + keytable::KeyName(words[i]) + '\n';
        }
    };
    list(1, st.list1_offset, s.list1_count, st.list1);
    list(2, st.list2_offset, s.list2_count, st.list2);
    return out;
}

} // namespace quilan
