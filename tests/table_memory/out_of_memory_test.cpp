// SPDX-License-Identifier: Apache-2.0
// The table library when memory runs out: operator new is replaced in this
// binary by one that fails, once armed, from the n-th allocation on. Every
// call of the public header is run with n = 0, 1, 2, ... until it succeeds:
// each failure is the OutOfMemory error value (nothing thrown), and the
// table it leaves is the one before the call or after it, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "tests/table/table_test_support.h"

namespace {

std::atomic<long> g_allowed{-1}; // allocations that still succeed; -1: all

void* Allocate(std::size_t n, std::size_t alignment = 0) {
    const long left = g_allowed.load();
    if (left == 0) return nullptr;
    if (left > 0) g_allowed.store(left - 1);
    if (n == 0) n = 1;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(n);
    return std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t n, std::size_t alignment = 0) {
    void* p = Allocate(n, alignment);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

} // namespace

void* operator new(std::size_t n) {
    return AllocateOrThrow(n);
}
void* operator new[](std::size_t n) {
    return AllocateOrThrow(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return Allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace tabletest {
namespace {

using Kind = table::AddResult::Kind;

// f run with `allowed` allocations left; every allocation after it succeeds.
template <typename F>
auto WithAllocations(long allowed, F&& f) {
    g_allowed.store(allowed);
    auto result = f();
    g_allowed.store(-1);
    return result;
}

// n = 0, 1, ... until `attempt(n)` (which runs the call under the limit)
// says the call succeeded; the count of failures seen. Past the first 64
// allocations every sixteenth part of the way is tried.
int UntilItSucceeds(const std::function<bool(long)>& attempt) {
    int failures = 0;
    for (long n = 0; n < 100000; n += n < 64 ? 1 : n / 16) {
        if (attempt(n)) return failures;
        if (::testing::Test::HasFatalFailure()) return -1;
        ++failures;
    }
    ADD_FAILURE() << "no success within 100000 allocations";
    return -1;
}

// Two blocks: keys of several records, in each block.
std::string ATable() {
    std::vector<Rec> records;
    for (int i = 0; i < 500; ++i) records.push_back({Ch(i % 450), Chars(i % 300, 1 + i % 120)});
    return TableBytes(0, 0, records);
}

TEST(OutOfMemory, LoadOpenAndNewReturnTheError) {
    const std::string file = ATable();
    EXPECT_GT(UntilItSucceeds([&](long n) {
                  table::Result<table::Table> t = WithAllocations(n, [&] { return table::Table::Load(Bytes(file)); });
                  if (t.ok()) {
                      EXPECT_EQ(Serialized(t.value()), file);
                      return true;
                  }
                  EXPECT_EQ(t.error().code, table::Error::OutOfMemory) << n;
                  return false;
              }),
              3);
    EXPECT_GT(UntilItSucceeds([&](long n) {
                  auto v = WithAllocations(n, [&] { return table::TableView::Open(Bytes(file)); });
                  if (v.ok()) return true;
                  EXPECT_EQ(v.error().code, table::Error::OutOfMemory) << n;
                  return false;
              }),
              0);
    EXPECT_GT(UntilItSucceeds([&](long n) {
                  auto t = WithAllocations(n, [&] { return table::Table::New({}); });
                  if (t.ok()) return true;
                  EXPECT_EQ(t.error().code, table::Error::OutOfMemory) << n;
                  return false;
              }),
              0);
}

TEST(OutOfMemory, SerializeReturnsTheErrorAndKeepsTheTable) {
    const std::string file = ATable();
    const table::Table t = Loaded(file);
    EXPECT_GT(UntilItSucceeds([&](long n) {
                  auto bytes = WithAllocations(n, [&] { return t.Serialize(); });
                  if (bytes.ok()) return Text(bytes.value()) == file;
                  EXPECT_EQ(bytes.error().code, table::Error::OutOfMemory);
                  EXPECT_EQ(Serialized(t), file);
                  return false;
              }),
              0);
}

// A session's steps: the lines before (with memory), then the line under the
// limit (`times` times over: the first that fails ends the step), then
// Finish (under the limit too when `in_finish`).
struct AddCase {
    const char* name;
    std::string file; // empty: a new table
    table::Placement placement;
    std::function<void(table::Session&)> before;
    std::string key, line;
    bool in_finish;
    int times = 1;
};

table::AddResult AddTimes(table::Session& s, const AddCase& c) {
    table::AddResult r;
    for (int i = 0; i < c.times && r.ok(); ++i) r = Add(s, c.key, c.line);
    return r;
}

void RunAddCase(const AddCase& c) {
    auto make = [&] { return c.file.empty() ? Empty(table::TableType::Characters) : Loaded(c.file); };
    // The table as the steps leave it with memory enough.
    table::Table whole = make();
    std::string before_bytes;
    {
        table::Session s = whole.Merge(table::TableType::Characters, 0, c.placement);
        c.before(s);
        before_bytes = Serialized(whole);
        ASSERT_TRUE(AddTimes(s, c).ok());
        ASSERT_TRUE(s.Finish().ok());
    }
    const std::string after_bytes = Serialized(whole);
    int failures = UntilItSucceeds([&](long n) {
        table::Table t = make();
        table::Session s = t.Merge(table::TableType::Characters, 0, c.placement);
        c.before(s);
        table::AddResult r;
        table::Session::Outcome o;
        if (c.in_finish) {
            r = AddTimes(s, c);
            o = WithAllocations(n, [&] { return s.Finish(); });
        } else {
            r = WithAllocations(n, [&] { return AddTimes(s, c); });
            o = s.Finish();
        }
        if (r.ok() && o.ok()) {
            EXPECT_EQ(Serialized(t), after_bytes) << c.name << ", " << n;
            return true;
        }
        const table::AddResult& end = r.ok() ? o.result : r;
        EXPECT_EQ(end.kind, Kind::Failed) << c.name << ", " << n;
        EXPECT_EQ(end.error, table::Error::OutOfMemory) << c.name << ", " << n;
        EXPECT_EQ(o.result.error, table::Error::OutOfMemory) << c.name << ", " << n;
        EXPECT_EQ(Add(s, c.key, c.line).error, table::Error::OutOfMemory) << "the session has ended";
        const std::string left = Serialized(t);
        EXPECT_TRUE(left == before_bytes || left == after_bytes) << c.name << ", " << n;
        ExpectSound(t);
        // The table takes another session (a line of a key it holds: a new
        // key may find it full).
        const table::Records all = t.records();
        const uint16_t key = all.empty() ? C(4000) : (*all.begin()).key();
        table::Session next = t.Merge(table::TableType::Characters, 0);
        EXPECT_TRUE(next.Add(key, Bytes(Ch(4001))).ok()) << c.name << ", " << n;
        EXPECT_TRUE(next.Finish().ok());
        ExpectSound(t);
        return false;
    });
    EXPECT_GT(failures, 0) << c.name;
}

TEST(OutOfMemory, AddAndFinishReturnTheErrorWithTheTableWhole) {
    const std::string R = Ch(3000);
    auto nothing = [](table::Session&) {};
    // R and 230 records of 256 bytes, R grown by nine lines: the next line
    // spills block 0 into a new block.
    auto near_spill = [R](table::Session& s) {
        ASSERT_TRUE(Add(s, R, Ch(1)).ok());
        for (int i = 1; i < 231; ++i) ASSERT_TRUE(Add(s, Ch(3000 + i), Chars(0, 126)).ok());
        for (int i = 0; i < 9; ++i) ASSERT_TRUE(Add(s, R, Chars(1000 + 126 * i, 126)).ok());
    };
    // 3000 keys of 60-byte records: lexvan's placement overflows.
    auto overflowing = [](table::Session& s) {
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ(Add(s, Ch(i), Chars(i % 100, 28)).kind, i == 2970 ? Kind::Full : Kind::Stored);
    };
    const AddCase cases[] = {
        {"a new key", ATable(), table::Placement::Lines, nothing, Ch(460), Chars(0, 20), false},
        {"a new key in a new table", "", table::Placement::Lines, nothing, Ch(460), Chars(0, 20), false},
        {"a key's second line", ATable(), table::Placement::Lines,
         [](table::Session& s) { ASSERT_TRUE(Add(s, Ch(5), Chars(50, 100)).ok()); }, Ch(5), Chars(100, 100), false},
        {"a spill into a new block", "", table::Placement::Lines, near_spill, R, Chars(2134, 126), false},
        // The kept lines take memory as they grow, not at every line: some
        // line of the many needs it.
        {"lines kept for the second placement", "", table::Placement::NewTable, overflowing, Ch(1), Ch(999), false,
         60000},
        {"the second placement", "", table::Placement::NewTable, overflowing, Ch(1), Ch(999), true},
    };
    for (const AddCase& c : cases) RunAddCase(c);
}

// Lines one after the other into a new table, each allocation in turn the
// first to fail: the session ends with OutOfMemory, nothing is thrown.
TEST(OutOfMemory, ASessionOfManyLinesEndsWithTheError) {
    const std::vector<std::vector<uint16_t>> line{{0xC001}, {0xC002}};
    int failed = 0;
    for (long at = 0; at < 200; ++at) {
        table::Header h;
        auto made = table::Table::New(h);
        ASSERT_TRUE(made.ok());
        table::Session s = made.value().Merge(h.type, h.code_set);
        table::AddResult r;
        g_allowed.store(at);
        try {
            for (int k = 0; k < 300 && r.kind != Kind::Failed; ++k) {
                r = s.AddEntries(static_cast<uint16_t>(0xB000 + k), line);
            }
        } catch (const std::bad_alloc&) {
            g_allowed.store(-1);
            FAIL() << "bad_alloc thrown out of Session::Add with " << at << " allocations allowed";
        }
        g_allowed.store(-1);
        if (r.kind != Kind::Failed) continue;
        ++failed;
        EXPECT_EQ(r.error, table::Error::OutOfMemory);
        EXPECT_EQ(s.Finish().result.error, table::Error::OutOfMemory);
    }
    EXPECT_GT(failed, 0); // some allocation fell within the lines
}

} // namespace
} // namespace tabletest
