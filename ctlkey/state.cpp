// SPDX-License-Identifier: Apache-2.0
// The control-key setup's one global state record.
#include "ctlkey/state.h"

namespace ctlkey {

CtlkeyState state;

} // namespace ctlkey
