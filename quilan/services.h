// SPDX-License-Identifier: Apache-2.0
// The emulated resident's INT 10h services (services.cpp).
#pragma once

#include "machine/regs.h"

namespace quilan {
// Returns false (registers left as they were) when the resident is absent or
// the call is not one of its own.
bool Int10(machine::Regs& r);
} // namespace quilan
