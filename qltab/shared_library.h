// SPDX-License-Identifier: Apache-2.0
// A shared library loaded at need (dlopen) rather than at every start: the
// codecs that only a compressed phrase list uses. The names are fixed sonames
// of the program's own, never one from input.
#pragma once

#include <span>
#include <string>

namespace qltab {

// Loads soname and resolves names[i] into addresses[i] (as many of each).
// Returns "" or the loader's reason; on a failure no address is set. The
// library stays loaded to the end of the process.
std::string LoadSharedLibrary(const char* soname, std::span<const char* const> names, std::span<void*> addresses);

} // namespace qltab
