// SPDX-License-Identifier: Apache-2.0
// The names a SafeFile writes to (safe_file.h): links followed by hand and
// trusted only by the rules of shared directories, the names of open
// descriptors, the checks on a target and the names made beside it.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace host::file_names {

// The last name of a path.
std::string BaseOf(const std::string& path);

// Whether a name in dir that belongs to `owner` may be trusted: anywhere but
// in a shared directory, or there when it belongs to the user or to the
// directory's owner (the rules of the kernel's protected_symlinks,
// protected_fifos and protected_regular, applied whatever they are set to).
bool Trusted(const std::string& dir, uid_t owner);

enum class Links { Resolved, Failed, Untrusted };

// The open descriptor that a name stands for (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1): fd -1 when it names none.
struct NamedDescriptor {
    int fd = -1;
    bool own = false; // of this process
};

// Follow symbolic links to the file that is really replaced, on every
// component of the path (a directory on the way may be a link too); the
// final name need not exist (a link to a file not made yet). The result names
// no link. A link that is not trusted stops it (EACCES). With named given, a
// last name in a directory of descriptors in /proc is not followed: named
// says which descriptor it names.
Links ResolveLinks(const std::string& path, std::string& resolved, NamedDescriptor* named = nullptr);

// A POSIX ACL or a user.* extended attribute on the file (no link followed):
// what a new file would not get. The system's security.* labels do not count.
bool HasAclOrUserAttribute(const std::string& path);

// A file that begins as a table (QL 10h 00h) or as a table text (a first
// line with a /TF mark, after a BOM).
bool LooksLikeTableOrText(int fd);

bool SameInode(const struct stat& a, const struct stat& b);

// Opens the last name of a resolved path (no link followed) and checks that
// it is still the file that was checked.
int OpenChecked(const std::string& path, int flags, const struct stat& checked);

// The template of a file made beside the target: ".NAME.XXXXXX" + suffix, or
// ".qlXXXXXX" + suffix when that would pass the name limit.
std::string SideTemplate(const std::string& dir, const std::string& base, const char* suffix);

} // namespace host::file_names
