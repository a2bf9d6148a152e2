// SPDX-License-Identifier: Apache-2.0
// The file layer's fault points (SafeFile, safe_file.h), for tests. The
// injection is compiled only into a copy of the file layer that the tests'
// binaries and the test-only copies of the programs link
// (ql_host_faults, with QL_FAULT_INJECTION defined); everywhere else
// InjectFault is a constant false and the programs hold no trace of it.
//
// QL_FAULT is a comma-separated list of items:
//   "op:n"      the n-th such operation of a SafeFile fails;
//   "kill:op:n" the process raises SIGKILL when it reaches the n-th such
//               operation (before doing it); "int:op:n" and "term:op:n"
//               raise SIGINT and SIGTERM there instead (their handlers run
//               the cleanup actions, then the signal ends the process).
// "stop:op:n" raises SIGSTOP there (a test holds the run at that point).
// op is one of write (one write(2) of buffered bytes), sync (fsync of the
// file), close, rename (of the temporary file over the target), dirsync
// (fsync of the directory after the rename; its failure is ignored, so it
// serves as the point after the rename), made (the temporary file has just
// been created, before its registration for removal; a failure is a failed
// creation), reserve (the space of an in-place write), truncate (the cut of
// an in-place target to its new length), restore (the old contents put back
// after a failed in-place write), lock (the merge target's lock), read (an
// input file opened and sized, before its bytes are read). One item
// per op. When QL_FAULT_TRACE names a file, every operation appends its op
// name and a line feed to it, so that a test can count the points of a run.
// Both are read once.
#pragma once

namespace host {

enum class FaultOp { Write, Sync, Close, Rename, DirSync, Made, Reserve, Truncate, Restore, Lock, Read };
// Replace the plan read from QL_FAULT (tests); counts start again. The trace
// file is not changed. Defined only in ql_host_faults.
void SetFaultPlan(const char* plan);
#if defined(QL_FAULT_INJECTION)
bool InjectFault(FaultOp op);
#else
inline bool InjectFault(FaultOp) {
    return false;
}
#endif

} // namespace host
