#include "memory_budget.h"

#include <gtest/gtest.h>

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

namespace tervo::memory {
namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * kKiB;

// Keeps what it allocates until the end of the work, as a stage keeps what
// it builds.
std::vector<std::unique_ptr<char[]>> hold(size_t count, size_t size) {
  std::vector<std::unique_ptr<char[]>> blocks;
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
  const Row rows[] = {
      {"well inside", 1 * kMiB, [] { hold(4, kKiB); }, std::nullopt},
      {"exactly the limit", 24, [] { ::operator delete(::operator new(24)); }, std::nullopt},
      {"one byte past the limit", 24, [] { ::operator delete(::operator new(25)); }, "stage.c"},
      {"one allocation past it", 64 * kKiB, [] { hold(1, kMiB); }, "stage.c"},
      {"what is held adds up", 64 * kKiB, [] { hold(16, 8 * kKiB); }, "stage.c"},
      {"what is freed is free again", 64 * kKiB,
       [] {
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
         const std::unique_ptr<char[]> block(new (std::nothrow) char[kMiB]);
         EXPECT_EQ(block, nullptr);
       },
       "stage.c"},
      {"an inner scope names its own file", 64 * kKiB,
       [] {
         const Limit naming(std::numeric_limits<uint64_t>::max(), "inner.c");
         hold(1, kMiB);
       },
       "inner.c"},
      {"an inner scope that has ended names nothing", 64 * kKiB,
       [] {
         { const Limit ended(std::numeric_limits<uint64_t>::max(), "inner.c"); }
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
    const auto outer = within(row.outer_limit, "outer.c", [&] {
      row.outer_before();
      inner = within(row.inner_limit, "inner.c", row.inner_work);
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
    hand_over_at_exit();
    left_behind = std::make_unique<char[]>(64 * kKiB);
  });
  worker.join();
  EXPECT_GE(held_bytes() - before, static_cast<int64_t>(64 * kKiB));
  left_behind.reset();
  EXPECT_EQ(held_bytes(), before);
}

TEST(Plan, HalfTheHeadroomAndSideBySideFromAGibibyte) {
  struct Row {
    uint64_t headroom;
    uint64_t budget;
    bool side_by_side;
  };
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

TEST(Plan, WhatIsHeldComesOffTheBudget) {
  const Plan plan = Plan::fixed(4 * kMiB, false);
  EXPECT_EQ(plan.left(), 4 * kMiB);
  {
    const auto blocks = hold(1, kMiB);
    EXPECT_LE(plan.left(), 3 * kMiB);
    EXPECT_GT(plan.left(), 2 * kMiB);
  }
  EXPECT_EQ(plan.left(), 4 * kMiB);
  {
    const auto blocks = hold(8, kMiB);
    EXPECT_EQ(plan.left(), 0u);
  }
}

}  // namespace
}  // namespace tervo::memory
