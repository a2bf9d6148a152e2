// SPDX-License-Identifier: Apache-2.0
// The file operations that SafeFile's modes share (safe_file.cpp,
// safe_file_in_place.cpp): the tracked files made beside a target, and the
// reads, copies, writes and syncs with their fault points (fault.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace host::file_io {

// Makes a file from the template (exclusively) and registers it for removal,
// with the handled signals blocked in between so that no signal can leave it
// behind. Mode 0600, or with plain_create the mode a plain create gives (0666
// less the umask, or what the directory's default ACL makes of it). -1 on
// failure (errno set).
int MakeTracked(const std::string& tmpl, std::string& made, int& slot, bool plain_create = false);

// The name in slot no longer removed by a signal.
void UntrackTemp(int slot);

// false also when the contents do not fit in memory (ENOMEM).
bool ReadAll(int fd, std::string& out);

bool WriteAllOrFault(int fd, const char* data, std::size_t n);

// The first size bytes of from into to, which is empty: a reflink where the
// file system has them, else the data pieces only (copy_file_range, or read
// and write), so that holes stay holes; to is then cut to size. With
// fault_point, the copy is a write point (the old contents put back).
bool CopyContents(int from, int to, off_t size, bool fault_point);

bool SyncFd(int fd);

} // namespace host::file_io
