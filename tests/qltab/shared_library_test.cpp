// SPDX-License-Identifier: Apache-2.0
// Libraries loaded at need (qltab/shared_library.h): the functions found by
// name, and the loader's reason when the library or a function is missing,
// with no address set then.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "qltab/shared_library.h"

namespace {

using qltab::LoadSharedLibrary;

TEST(SharedLibrary, FindsTheFunctionsTheLinkerFinds) {
    const char* names[] = {"inflateEnd", "zlibVersion"};
    void* at[2] = {};
    ASSERT_EQ(LoadSharedLibrary("libz.so.1", names, at), "");
    // This binary links zlib itself: the same library, the same functions.
    EXPECT_EQ(at[0], reinterpret_cast<void*>(&inflateEnd));
    EXPECT_EQ(at[1], reinterpret_cast<void*>(&zlibVersion));
}

TEST(SharedLibrary, SaysWhyAndSetsNothingWhenSomethingIsMissing) {
    struct Case {
        const char* soname;
        const char* function;
        std::string reason_has;
    };
    const Case cases[] = {
        {"libql-no-such-library.so.9", "inflate", "libql-no-such-library.so.9"},
        {"libz.so.1", "ql_no_such_function", "ql_no_such_function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.function);
        const char* names[] = {"inflateEnd", c.function};
        void* sentinel = &sentinel;
        void* at[2] = {sentinel, sentinel};
        const std::string reason = LoadSharedLibrary(c.soname, names, at);
        EXPECT_NE(reason.find(c.reason_has), std::string::npos) << reason;
        EXPECT_EQ(at[0], sentinel);
        EXPECT_EQ(at[1], sentinel);
    }
}

} // namespace
