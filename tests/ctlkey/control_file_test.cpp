// SPDX-License-Identifier: Apache-2.0
// LoadControlFile in process: a load is all or nothing. Each case is a file
// against a resident with lists of 15 and 8 words; either both lists take
// the file's words, or the resident keeps every word it had.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctlkey/ctlkey.h"
#include "tests/support/fake_resident.h"
#include "tests/support/run.h"

namespace {

using qltest::FakeResident;

// Checks that LoadControlFile either fills both word lists of the resident or leaves them as they
// were. The helpers build the bytes of a control file, and each loading test writes them to a
// temporary directory, loads the file and reads the lists back from a FakeResident. The resident
// is not passed to LoadControlFile; each test creates it before the load.
std::string Words(const std::vector<uint16_t>& words) {
    std::string out;
    for (const uint16_t w : words) {
        // Low byte first: 1000h becomes 00h 10h.
        out.push_back(static_cast<char>(w & 0xFF));
        out.push_back(static_cast<char>(w >> 8));
    }
    return out;
}

// count 1, list 1, count 2, list 2.
std::string ControlFile(const std::vector<uint16_t>& list1, const std::vector<uint16_t>& list2) {
    // The braces make a vector of one element, the count; parentheses would make one of that many
    // zeros.
    std::vector<uint16_t> words{static_cast<uint16_t>(list1.size())};
    words.insert(words.end(), list1.begin(), list1.end());
    words.push_back(static_cast<uint16_t>(list2.size()));
    words.insert(words.end(), list2.begin(), list2.end());
    return Words(words);
}

std::vector<uint16_t> Series(uint16_t first, std::size_t n) {
    std::vector<uint16_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<uint16_t>(first + i));
    return out;
}

TEST(LoadControlFile, LoadsAllOrNothing) {
    // The old words occur in neither new list, so a partly loaded list cannot pass for an
    // untouched one.
    const std::vector<uint16_t> old1(15, 0x0101), old2(8, 0x0202);
    const auto new1 = Series(0x1000, 15), new2 = Series(0x2000, 8);
    std::vector<uint16_t> with_empty = new1;
    with_empty[3] = 0xFFFF;
    // 50 bytes: count 1 at 0, list 1 at 2-31, count 2 at 32, list 2 at 34-49. The cuts below
    // follow from this: 32 bytes end just before count 2, 48 lose the last word and 49 leave half
    // of it.
    const std::string good = ControlFile(new1, new2);
    const struct {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"exact", good, true},
        {"longer: the rest ignored", good + "trailing bytes", true},
        {"empty file", "", false},
        {"one byte", good.substr(0, 1), false},
        {"list 1 of another length", ControlFile(Series(0x1000, 14), new2), false},
        {"only list 2 differs", ControlFile(new1, Series(0x2000, 7)), false},
        {"only list 2 longer", ControlFile(new1, Series(0x2000, 9)), false},
        {"ends inside list 1", good.substr(0, 20), false},
        {"ends before count 2", good.substr(0, 32), false},
        {"ends inside list 2", good.substr(0, 48), false},
        {"one byte short", good.substr(0, 49), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new resident for each case, so that words loaded by one case cannot satisfy the next.
        FakeResident resident(0, FakeResident::Input::Queued);
        resident.SetLists(old1, old2);
        qltest::TempDir dir;
        qltest::WriteFile(dir.file("keys.ctl"), c.bytes);
        EXPECT_EQ(ctlkey::LoadControlFile(dir.file("keys.ctl")), c.loads);
        // Both lists are checked after a failure too. Where only list 2 is wrong, list 1 is valid,
        // and a loader that stored it before checking list 2 would fail here.
        EXPECT_EQ(resident.List(1, 15), c.loads ? new1 : old1);
        EXPECT_EQ(resident.List(2, 8), c.loads ? new2 : old2);
    }
}

TEST(LoadControlFile, EmptySlotsAndEveryOtherWordLoadUnchanged) {
    FakeResident resident(0, FakeResident::Input::Queued);
    std::vector<uint16_t> list1 = Series(0xFFF0, 15); // wraps through FFFFh and 0000h
    std::vector<uint16_t> list2(8, 0xFFFF);
    // With FFFFh in the other slots, both ends of the word range have to come through as plain
    // data.
    list2[0] = 0x0000;
    qltest::TempDir dir;
    qltest::WriteFile(dir.file("k"), ControlFile(list1, list2));
    ASSERT_TRUE(ctlkey::LoadControlFile(dir.file("k")));
    EXPECT_EQ(resident.List(1, 15), list1);
    EXPECT_EQ(resident.List(2, 8), list2);
}

TEST(LoadControlFile, FollowsTheResidentsOwnListLengths) {
    FakeResident resident(0, FakeResident::Input::Queued);
    // Lengths other than 15 and 8, with list 2 the longer, so a loader with fixed lengths would
    // fail.
    resident.SetLists(std::vector<uint16_t>(3, 0), std::vector<uint16_t>(20, 0));
    qltest::TempDir dir;
    qltest::WriteFile(dir.file("k"), ControlFile(Series(7, 3), Series(100, 20)));
    ASSERT_TRUE(ctlkey::LoadControlFile(dir.file("k")));
    EXPECT_EQ(resident.List(1, 3), Series(7, 3));
    EXPECT_EQ(resident.List(2, 20), Series(100, 20));
    // Three words take 6 bytes, so this is the first word after list 1.
    EXPECT_EQ(resident.Word(FakeResident::LIST1 + 6), 0xFFFF) << "nothing past list 1";
}

TEST(LoadControlFile, AMissingFileOrADirectoryIsNotOpened) {
    FakeResident resident(0, FakeResident::Input::Queued);
    resident.SetLists(std::vector<uint16_t>(15, 1), std::vector<uint16_t>(8, 2));
    qltest::TempDir dir;
    EXPECT_FALSE(ctlkey::LoadControlFile(dir.file("missing")));
    // This path exists but is a directory, so the load has to fail for another reason than a
    // missing name.
    EXPECT_FALSE(ctlkey::LoadControlFile(dir.path()));
    EXPECT_EQ(resident.List(1, 15), std::vector<uint16_t>(15, 1));
}

} // namespace
