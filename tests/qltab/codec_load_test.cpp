// SPDX-License-Identifier: Apache-2.0
// qltab loads zlib and bzip2 only to read a compressed list: where one
// cannot be loaded, that list is refused with the loader's reason, status 1
// and no table written, and a plain list imports as before. The libraries
// are hidden in a private mount namespace (root only).
#include <bzlib.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <string>

#include "tests/qltab/qltab_fixture.h"

namespace {

const std::string LIST = "電腦\t3\n電話\t5\n";

// Where this binary found the library that defines f.
std::string LibraryOf(const void* f) {
    Dl_info info{};
    return dladdr(f, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

std::string Gzip(const std::string& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size())) + 32;
    std::string out(size, '\0');
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Bzip2(const std::string& in) {
    unsigned size = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
    std::string out(size, '\0');
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(in.data()), static_cast<unsigned>(in.size()), 9, 0,
                             0);
    out.resize(size);
    return out;
}

class CodecLoad : public qttest::QltabRun {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root (a private mount namespace)";
        zlib_ = LibraryOf(reinterpret_cast<const void*>(&inflateEnd));
        bzip2_ = LibraryOf(reinterpret_cast<const void*>(&BZ2_bzDecompress));
        ASSERT_FALSE(zlib_.empty() || bzip2_.empty());
        const auto probe = Hidden({"--version"});
        if (probe.status != 0) GTEST_SKIP() << "no private mount namespace here (unshare -m): " << probe.err;
    }
    // qltab with zlib and bzip2 made unloadable: /dev/null over each.
    qltest::RunResult Hidden(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-m",
                                        "sh",
                                        "-c",
                                        "mount --bind /dev/null \"$1\" && mount --bind /dev/null \"$2\" && shift 2 && "
                                        "exec \"$@\"",
                                        "sh",
                                        zlib_,
                                        bzip2_,
                                        QL_QLTAB_BIN};
        all.insert(all.end(), args.begin(), args.end());
        qltest::RunOptions o;
        o.env["QL_RESIDENT"] = File(".no-resident");
        o.env["LC_ALL"] = "C.UTF-8";
        o.cwd = dir_.path();
        return qltest::Run("/usr/bin/unshare", all, o);
    }
    std::string zlib_, bzip2_;
};

TEST_F(CodecLoad, ACompressedListIsRefusedWithTheReasonAPlainOneImports) {
    struct Case {
        std::string name, bytes, soname, library;
    };
    const Case cases[] = {{"l.gz", Gzip(LIST), "libz.so.1", zlib_}, {"l.bz2", Bzip2(LIST), "libbz2.so.1.0", bzip2_}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.name, c.bytes);
        const auto r = Hidden({"import", c.name, "--type=1", "--code-set=0", "-o", "t.tab"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The reason is the loader's own words after the library's path.
        const std::string head = "qltab: " + c.name + ": " + c.soname + " cannot be loaded (" + c.library + ": ";
        EXPECT_TRUE(r.err.starts_with(head) && r.err.ends_with(")\n") && r.err.find('\n') == r.err.size() - 1) << r.err;
        EXPECT_FALSE(Has("t.tab"));
    }
    Put("l.txt", LIST);
    const auto plain = Hidden({"import", "l.txt", "--type=1", "--code-set=0", "-o", "t.tab"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_TRUE(Has("t.tab"));
}

} // namespace
