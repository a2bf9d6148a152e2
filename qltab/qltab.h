// SPDX-License-Identifier: Apache-2.0
// qltab: the table tool for everyday work. Converts tables and texts with
// the code-set tables directly; it never reaches the resident.
//
//     qltab export TABLE... [-o FILE|DIR|-] [--encoding=E] [--legacy] [--force] [--strict]
//     qltab export --format=phrases TABLE... [-o FILE|DIR|-] [--force] [--strict]
//     qltab build TEXT... -o TABLE [--encoding=E] [--force] [--strict]
//     qltab merge TEXT... TABLE [--encoding=E] [--strict]
//     qltab import LIST... --type=0|1 --code-set=0|11|13 -o TABLE [--fit] [--per-key=N] [--report=FILE]
//
// Exit status: 0 everything converted; 1 a failure (nothing written for the
// input that failed); 2 written, but lines or entries were left out, each
// named on standard error (--strict makes that a failure).
#pragma once

#include "qltab/status.h"

namespace qltab {

int Main(int argc, char** argv);

} // namespace qltab
