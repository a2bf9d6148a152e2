// SPDX-License-Identifier: Apache-2.0
// qltab's bounded read of an input: every byte of a regular file or a pipe,
// at the edges of a read's chunk and of the input limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <thread>

#include "qltab/input.h"
#include "tests/support/run.h"

namespace {

using qltab::MAX_INPUT_BYTES;
using qltab::ReadBounded;
using qltab::ReadResult;

std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

const std::size_t kSizes[] = {0, 1, 65535, 65536, 65537, 200000, MAX_INPUT_BYTES, MAX_INPUT_BYTES + 1};

ReadResult Expected(std::size_t n) {
    return n > MAX_INPUT_BYTES ? ReadResult::TooLarge : ReadResult::Done;
}

TEST(ReadBounded, RegularFile) {
    qltest::TempDir dir;
    for (const std::size_t n : kSizes) {
        const std::string bytes = Bytes(n);
        qltest::WriteFile(dir.file("in"), bytes);
        const int fd = open(dir.file("in").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string out = "left over";
        const ReadResult r = ReadBounded(fd, out);
        close(fd);
        EXPECT_EQ(r, Expected(n)) << n;
        EXPECT_EQ(out, r == ReadResult::Done ? bytes : std::string()) << n;
    }
}

TEST(ReadBounded, Pipe) {
    for (const std::size_t n : kSizes) {
        const std::string bytes = Bytes(n);
        int p[2];
        ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
        std::thread writer([&] {
            std::size_t at = 0;
            while (at < bytes.size()) {
                // Uneven writes, so that reads end in the middle of a chunk.
                const ssize_t w = write(p[1], bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 40000));
                if (w <= 0) break;
                at += static_cast<std::size_t>(w);
            }
            close(p[1]);
        });
        std::string out = "left over";
        const ReadResult r = ReadBounded(p[0], out);
        close(p[0]);
        writer.join();
        EXPECT_EQ(r, Expected(n)) << n;
        EXPECT_EQ(out, r == ReadResult::Done ? bytes : std::string()) << n;
    }
}

} // namespace
