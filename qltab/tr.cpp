// SPDX-License-Identifier: Apache-2.0
#include "qltab/tr.h"

#include "qltab/i18n.h"

namespace qltab {

const char* Tr(const char* message) {
    return i18n::Translate(message);
}

} // namespace qltab
