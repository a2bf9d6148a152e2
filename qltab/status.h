// SPDX-License-Identifier: Apache-2.0
// qltab's exit statuses: all converted; a failure (nothing written for the
// input that failed); written, but lines or entries left out. diff and
// lookup answer with their own (qltab.h).
#pragma once

namespace qltab {

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_FAILED = 1;
inline constexpr int EXIT_PARTIAL = 2;

} // namespace qltab
