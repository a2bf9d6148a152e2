// SPDX-License-Identifier: Apache-2.0
// Compressed forms of a list, as the tests of the readers of .gz and .bz2
// lists give them: one gzip member, one bzip2 stream.
#pragma once

#include <bzlib.h>
#include <zlib.h>

#include <string>

namespace qttest {

inline std::string Gzip(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, in.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string Bzip2(const std::string& in) {
    unsigned size = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
    std::string out(size, '\0');
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(in.data()), static_cast<unsigned>(in.size()), 9, 0,
                             0);
    out.resize(size);
    return out;
}

} // namespace qttest
