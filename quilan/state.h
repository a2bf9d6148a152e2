// SPDX-License-Identifier: Apache-2.0
// The emulated resident's state file and its control (load, unload, status).
//
// The data area (data_area.h) lives in a 64 KiB file mapped MAP_SHARED, so a
// change made by one process is seen by every other at once. The file is
// $QL_RESIDENT; else $XDG_RUNTIME_DIR/quilan/resident when that variable is
// an absolute path to a directory of the user's own with mode 0700; else
// $XDG_STATE_HOME/quilan/resident (XDG_STATE_HOME absolute) or
// ~/.local/state/quilan/resident ($HOME, else the passwd entry); and
// /tmp/quilan-$UID/resident only without a home directory. The directories
// of a default path are made 0700 whatever the umask, and the last one must
// be the user's own without group or other access. The first use creates the
// file with the defaults (loaded). A file owned by another user, writable by
// group or others, of the wrong size or without the emulator's mark is
// refused: one line on standard error that names the path, the reason and
// QL_RESIDENT, and the resident counts as absent. A state file cut short
// while mapped ends the program (SIGBUS caught: the cleanup actions run with
// the resident absent, one line, status 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/memory.h"
#include "quilan/data_area.h"
#include "quilan/mapped_path.h"

namespace quilan {

// The state file named by the environment now.
std::string StatePath();
// The path without $QL_RESIDENT.
std::string DefaultPath();

// The data area of the state file, mapped (and created with the defaults
// when missing) by the first call; nullptr when the file is refused, after
// one message on standard error. Later calls return the same mapping without
// looking at the environment again: async-signal-safe, no allocation. After
// a SIGBUS on the mapping it returns nullptr (the resident is absent).
uint8_t* DataArea();

// Drop the mapping; the next DataArea() maps the file named then (tests that
// switch QL_RESIDENT call it). One thread per process uses it.
void ResetDataArea();

// "resident state PATH refused: REASON; set QL_RESIDENT ...": the one line
// of a refusal, without the program's name.
std::string RefusalMessage(const std::string& path, const std::string& error);

// Tests: called once the temporary state file is written, before it is
// linked to its name (nullptr: none).
void SetCreationHook(void (*hook)());

// Tests: called once the state file is mapped, before its first byte is
// read (nullptr: none).
void SetMappedHook(void (*hook)());

// Map the state file at `path` (created with the defaults when missing) for
// the caller, who unmaps it with UnmapArea. nullptr and `error` set when
// refused.
uint8_t* MapArea(const std::string& path, std::string& error);
void UnmapArea(uint8_t* base);

// The path of the state file mapped last: MappedPath (mapped_path.h).

// Accesses to the mapped memory: LoadByte ... StoreWord (machine/memory.h).

struct Settings {
    uint8_t language = 0;
    uint8_t code_set_high = 0;
    uint8_t code_set_low = 0;
    uint16_t available = area::DEFAULT_AVAILABLE; // bit n: code set n
    uint16_t version = area::DEFAULT_VERSION;
    uint8_t status_byte = 0;
    bool hotkeys = true;
    uint16_t list1_count = area::DEFAULT_LIST1_COUNT;
    uint16_t list2_count = area::DEFAULT_LIST2_COUNT;
};

// Empty when the programs would read the settings as meant, else the reason.
std::string CheckSettings(const Settings& settings);

// Write the defaults, then the settings, into the data area and mark the
// resident loaded. The hotkey lists get the default keys (FFFFh past them).
bool LoadResident(const std::string& path, const Settings& settings, std::string& error);
// Mark the resident unloaded (absent); every setting stays as it is.
bool UnloadResident(const std::string& path, std::string& error);

struct Status {
    std::string path;
    bool loaded = false;
    Settings settings;
    bool chinese_mode = false;
    uint16_t descriptor_offset = 0;
    uint16_t list1_offset = 0;
    uint16_t list2_offset = 0;
    std::vector<uint16_t> list1; // at most LIST_ROOM words are read
    std::vector<uint16_t> list2;
};

bool ReadStatus(const std::string& path, Status& status, std::string& error);
std::string FormatStatus(const Status& status);
// Hotkey words are shown by their names (keytable/keytable.h).

} // namespace quilan
