// SPDX-License-Identifier: Apache-2.0
#include "qltab/shared_library.h"

#include <dlfcn.h>

#include <vector>

namespace qltab {

// The addresses are gathered in a local vector and copied out once every name has resolved, so a
// failure at the third name leaves the caller's span as it was.
std::string LoadSharedLibrary(const char* soname, std::span<const char* const> names, std::span<void*> addresses) {
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return why != nullptr ? why : soname;
    }
    std::vector<void*> found;
    found.reserve(names.size());
    for (const char* name : names) {
        // Clears an older error, so that dlerror() after a null address speaks of this lookup.
        dlerror();
        void* address = dlsym(handle, name);
        if (address == nullptr) {
            const char* why = dlerror();
            std::string reason = why != nullptr ? why : std::string(soname) + ": undefined symbol: " + name;
            // The reason is already copied into a string, as dlclose may overwrite the loader's
            // message.
            dlclose(handle);
            return reason;
        }
        found.push_back(address);
    }
    for (std::size_t i = 0; i < found.size() && i < addresses.size(); ++i) addresses[i] = found[i];
    return {};
}

} // namespace qltab
