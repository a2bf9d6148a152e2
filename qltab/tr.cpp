#include "qltab/tr.h"

namespace qltab {

const char* Tr(const char* message) {
    return message;
}

} // namespace qltab
