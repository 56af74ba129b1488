/*
 * Tests the per-thread byte count and the limits built on it in memory_budget.h. Each Within row
 * runs under `within` with "stage.c" and checks which file, if any, the stage reports, then runs a
 * small follow-up stage to show no refusal lingers. The HeldBytes tests check that a worker's
 * bytes are handed over at exit, that every allocation path adds and takes back a block's usable
 * size, and that a parse or regex gives back all it took. The Plan tests check how a headroom
 * becomes a budget and that `left` counts only what is held after the plan was made.
 */
#include "memory_budget.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analyzer.h"
#include "unicode_regex.h"

namespace tervo::memory {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// Keeps what it allocates until the end of the work, as a stage keeps what
// it builds.
std::vector<std::unique_ptr<char[]>> hold(size_t count, size_t size) {
  std::vector<std::unique_ptr<char[]>> blocks;
  // Reserving first makes the vector's own storage one allocation of `count` pointers, so the
  // count holds the blocks plus that one array. The caller's vector is destroyed at the end of its
  // statement, freeing everything.
  blocks.reserve(count);
  for (size_t i = 0; i < count; ++i) blocks.push_back(std::make_unique<char[]>(size));
  return blocks;
}

TEST(Within, RefusesWhatWouldPassTheLimit) {
  struct Row {
    const char* name;
    uint64_t limit;
    std::function<void()> work;
    std::optional<std::string_view> refused;
  };
  // Each `hold` frees its blocks when its statement ends, so only one call's blocks count at a
  // time. With 16 blocks of 8 KiB, one call alone reaches 128 KiB against 64 KiB, and it is
  // refused partway through.
  const Row rows[] = {
      {"well inside", 1 * kMiB, [] { hold(4, kKiB); }, std::nullopt},
      {"exactly the limit", 24, [] { ::operator delete(::operator new(24)); }, std::nullopt},
      {"one byte past the limit", 24, [] { ::operator delete(::operator new(25)); }, "stage.c"},
      {"one allocation past it", 64 * kKiB, [] { hold(1, kMiB); }, "stage.c"},
      {"what is held adds up", 64 * kKiB, [] { hold(16, 8 * kKiB); }, "stage.c"},
      {"what is freed is free again", 64 * kKiB,
       [] {
         // 100 blocks of 8 KiB come to 800 KiB in all, but each is freed before the next is taken,
         // so the count never nears 64 KiB.
         for (int i = 0; i < 100; ++i) hold(1, 8 * kKiB);
       },
       std::nullopt},
      {"a refusal caught by the work still decides", 64 * kKiB,
       [] {
         try {
           hold(1, kMiB);
         } catch (const std::bad_alloc&) {
         }
       },
       "stage.c"},
      {"nothrow new returns null and is recorded", 64 * kKiB,
       [] {
         // Nothing is thrown here, so `within` learns of the refusal only from the recorded one
         // that `take_refusal` returns.
         const std::unique_ptr<char[]> block(new (std::nothrow) char[kMiB]);
         EXPECT_EQ(block, nullptr);
       },
       "stage.c"},
      {"an inner scope names its own file", 64 * kKiB,
       [] {
         // A limit of the largest value leaves the stage's 64 KiB binding, because the tighter
         // limit holds, but the refusal now names "inner.c".
         const Limit naming(std::numeric_limits<uint64_t>::max(), "inner.c");
         hold(1, kMiB);
       },
       "inner.c"},
      {"an inner scope that has ended names nothing", 64 * kKiB,
       [] {
         { const Limit ended(std::numeric_limits<uint64_t>::max(), "inner.c"); }
         // The ended `Limit` restored the saved file name in its destructor, so this refusal names
         // the stage's file again.
         hold(1, kMiB);
       },
       "stage.c"},
      {"an inner scope cannot widen the limit", 64 * kKiB,
       [] {
         const Limit wider(1024 * kMiB, "inner.c");
         hold(1, kMiB);
       },
       "inner.c"},
      {"an inner scope can narrow it", 1024 * kMiB,
       [] {
         const Limit narrower(64 * kKiB, "inner.c");
         hold(1, kMiB);
       },
       "inner.c"},
      {"std::bad_alloc from anywhere names the stage's file", 1024 * kMiB,
       [] { throw std::bad_alloc(); }, "stage.c"},
      {"alignment beyond the default", 64 * kKiB,
       [] {
         struct alignas(256) Wide {
           char bytes[256];
         };
         // 8 Ki elements of 256 bytes make 2 MiB, which goes through the aligned form of new and
         // is refused like any other.
         const auto blocks = std::make_unique<Wide[]>(8 * kKiB);
       },
       "stage.c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(within(row.limit, "stage.c", row.work), row.refused);
    // Nothing stays refused once the stage is over.
    EXPECT_EQ(within(1 * kMiB, "next.c", [] { hold(4, kKiB); }), std::nullopt);
  }
}

// Each stage reports its own refusal, whatever the other did before or
// after it.
TEST(Within, NestedStagesKeepTheirOwnRefusals) {
  struct Row {
    const char* name;
    uint64_t outer_limit;
    std::function<void()> outer_before;  // before the inner stage runs
    uint64_t inner_limit;
    std::function<void()> inner_work;
    std::optional<std::string_view> inner_refused;
    std::optional<std::string_view> outer_refused;
  };
  // The refusal is recorded even though the work swallows the bad_alloc. That recorded slot is
  // what the inner `within` must set aside and put back.
  const auto refused_and_caught = [] {
    try {
      hold(1, kMiB);
    } catch (const std::bad_alloc&) {
    }
  };
  const Row rows[] = {
      {"an inner stage handles its own refusal", 1024 * kMiB, [] {}, 64 * kKiB,
       [] { hold(1, kMiB); }, "inner.c", std::nullopt},
      {"an inner stage that fits keeps the outer stage's earlier refusal", 64 * kKiB,
       refused_and_caught, 64 * kKiB, [] { hold(4, kKiB); }, std::nullopt, "outer.c"},
      {"both refused: each names its own file", 64 * kKiB, refused_and_caught, 64 * kKiB,
       [] { hold(1, kMiB); }, "inner.c", "outer.c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<std::string_view> inner;
    // The inner `within` takes any refusal the outer stage already recorded and restores it
    // afterwards. In the second row, "outer.c" survives an inner stage that fits.
    const auto outer = within(row.outer_limit, "outer.c", [&] {
      row.outer_before();
      inner = within(row.inner_limit, "inner.c", row.inner_work);
      // The outer stage allocates again after the inner stage ends. This shows the inner refusal
      // was taken by the inner `within` and does not spill into the outer one.
      hold(4, kKiB);
    });
    EXPECT_EQ(inner, row.inner_refused);
    EXPECT_EQ(outer, row.outer_refused);
  }
}

TEST(HeldBytes, AThreadHandsOverWhatItLeavesBehind) {
  const int64_t before = held_bytes();
  std::unique_ptr<char[]> left_behind;
  std::thread worker([&] {
    // This must be the worker's first call, so that every byte it counts is added to the process's
    // count when it ends.
    hand_over_at_exit();
    left_behind = std::make_unique<char[]>(64 * kKiB);
  });
  worker.join();
  // The check is at least rather than equal because the block is counted at its usable size, which
  // may exceed 64 KiB.
  EXPECT_GE(held_bytes() - before, static_cast<int64_t>(64 * kKiB));
  // The block is freed on the main thread, so this thread's count falls by exactly what the
  // worker's hand-over added.
  left_behind.reset();
  EXPECT_EQ(held_bytes(), before);
}

// A block counts what the allocator really gives it, which can be more than
// was asked for, and its free takes back exactly that.
TEST(HeldBytes, EachAllocationPathCountsTheBlocksUsableSize) {
  const TreeSitterAllocator tree_sitter = tree_sitter_allocator();
  const std::align_val_t wide{256};
  struct Row {
    const char* name;
    std::function<void*()> allocate;
    std::function<void(void*)> free;
  };
  const auto plain_delete = [](void* block) { ::operator delete(block); };
  const Row rows[] = {
      {"new", [] { return ::operator new(25); }, plain_delete},
      {"new[]", [] { return ::operator new[](1'000); },
       [](void* block) { ::operator delete[](block); }},
      {"nothrow new", [] { return ::operator new(25, std::nothrow); }, plain_delete},
      {"aligned new", [&] { return ::operator new(100, wide); },
       [&](void* block) { ::operator delete(block, wide); }},
      {"a block of its own mapping", [] { return ::operator new(kMiB + 1); }, plain_delete},
      {"the parser's malloc", [&] { return tree_sitter.malloc(25); }, tree_sitter.free},
      {"the parser's zeroed allocation", [&] { return tree_sitter.calloc(5, 7); },
       tree_sitter.free},
      {"the parser's block grown", [&] { return tree_sitter.realloc(tree_sitter.malloc(25), 5'000); },
       tree_sitter.free},
      {"the parser's block shrunk",
       [&] { return tree_sitter.realloc(tree_sitter.malloc(5'000), 25); }, tree_sitter.free},
      {"the parser's block from nothing", [&] { return tree_sitter.realloc(nullptr, 25); },
       tree_sitter.free},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // `before` is read per row, and the allocation and free happen on this thread, so the
    // difference is exact. calloc(5, 7) asks for 35 bytes, and each realloc must move the count
    // from the old block's size to the new one's.
    const int64_t before = held_bytes();
    void* const block = row.allocate();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(held_bytes() - before, static_cast<int64_t>(malloc_usable_size(block)));
    row.free(block);
    EXPECT_EQ(held_bytes(), before);
  }
}

// What a parse and a pattern take through their libraries' allocators is
// counted, and given back in full once they are gone.
TEST(HeldBytes, WorkGivesBackAllItTook) {
  struct Row {
    const char* name;
    std::function<void(int64_t before)> work;  // checks it holds more than before
  };
  const Row rows[] = {
      {"a parse and its tree",
       [](int64_t before) {
         const auto analysis =
             analyze_source("module.c", "int f(int x) { if (x > 5) return 1; return 0; }\n");
         ASSERT_TRUE(analysis);
         EXPECT_GT(held_bytes(), before);
       }},
      {"a pattern compiled and matched",
       [](int64_t before) {
         const auto regex = Regex::compile(R"(\b(u?int\d+_t)\s+(\w+))");
         ASSERT_TRUE(regex);
         EXPECT_GT(held_bytes(), before);
         int matches = 0;
         ASSERT_TRUE(regex->for_each_match("uint8_t a; int16_t b;",
                                           [&](const RegexMatch&) { ++matches; }));
         EXPECT_EQ(matches, 2);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first run may leave behind state a library sets up only once. Only the second run must
    // return the count to exactly where it began.
    row.work(held_bytes());  // once first, for whatever a library sets up once
    const int64_t before = held_bytes();
    row.work(before);
    EXPECT_EQ(held_bytes(), before);
  }
}

TEST(Plan, HalfTheHeadroomAndSideBySideFromAGibibyte) {
  struct Row {
    uint64_t headroom;
    uint64_t budget;
    bool side_by_side;
  };
  // The budget is the headroom halved by integer division, so 1024 MiB − 1 gives 512 MiB − 1.
  // Running side by side starts at exactly 1024 MiB of headroom.
  const Row rows[] = {
      {0, 0, false},
      {300 * kMiB, 150 * kMiB, false},
      {1024 * kMiB - 1, 512 * kMiB - 1, false},
      {1024 * kMiB, 512 * kMiB, true},
      {std::numeric_limits<uint64_t>::max(), std::numeric_limits<uint64_t>::max() / 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.headroom);
    const Plan plan = Plan::for_headroom(row.headroom);
    EXPECT_EQ(plan.budget, row.budget);
    EXPECT_EQ(plan.side_by_side, row.side_by_side);
  }
}

// What the thread held when the plan was made is not the stages' to spend:
// the budget is counted from then on.
TEST(Plan, CountsFromWhenItWasMade) {
  struct Row {
    const char* name;
    std::function<Plan()> make;
  };
  const Row rows[] = {
      {"from a headroom", [] { return Plan::for_headroom(8 * kMiB); }},
      {"from the process's limits", [] { return Plan::measure(); }},
      {"fixed", [] { return Plan::fixed(4 * kMiB, true); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The 4 MiB held while the plan is made goes into `base`, so `left` still equals the whole
    // budget.
    const auto held_before = hold(4, kMiB);
    const Plan plan = row.make();
    EXPECT_EQ(plan.left(), plan.budget);
  }
}

TEST(Plan, WhatIsHeldComesOffTheBudget) {
  const Plan plan = Plan::fixed(4 * kMiB, false);
  EXPECT_EQ(plan.left(), 4 * kMiB);
  {
    const auto blocks = hold(1, kMiB);
    // A 1 MiB block plus the vector's small array is at least 1 MiB and well under 2 MiB, which
    // leaves between 2 and 3 MiB.
    EXPECT_LE(plan.left(), 3 * kMiB);
    EXPECT_GT(plan.left(), 2 * kMiB);
  }
  EXPECT_EQ(plan.left(), 4 * kMiB);
  {
    const auto blocks = hold(8, kMiB);
    // Holding 8 MiB against a 4 MiB budget gives 0 rather than wrapping around. A fixed plan sets
    // no `Limit`, so nothing is refused here.
    EXPECT_EQ(plan.left(), 0u);
  }
}

}  // namespace
}  // namespace tervo::memory
