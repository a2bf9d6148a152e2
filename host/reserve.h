// SPDX-License-Identifier: Apache-2.0
// A reserve of memory set aside at start-up for the end of a run that has
// run out of memory: the first allocation that fails gives it back before
// std::bad_alloc is thrown (so that the exception, the unwinding, the
// message and the cleanup have room), or the out-of-memory stop does.
#pragma once

namespace host {

// Set the reserve aside (once); false when even that fails: the program
// cannot go on (no room for an exception either) and stops at once.
bool KeepMemoryReserve();

// Give it back (nothing when there is none).
void ReleaseMemoryReserve();

} // namespace host
