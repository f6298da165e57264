/*
 * Checks a least-recently-used map first with short fixed sequences, then with a long random run
 * beside a vector that follows the same rules. order() reads the recency through for_each(), which
 * must not change it, so tests can look between steps. put() and get() move a key to the front,
 * peek() and contains() do not, and a put() that exceeds the capacity hands back the dropped pair.
 */
#include "platform/lru_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

using Map = LruMap<std::string, int>;

// Keys from most to least recently used.
std::vector<std::string> order(const Map& map) {
  std::vector<std::string> keys;
  map.for_each([&](const std::string& key, int) { keys.push_back(key); });
  return keys;
}

TEST(LruMap, LookupMakesMostRecentAndFullMapDropsLeastRecent) {
  Map map(3);
  // A false result means that nothing was dropped, not that the insert failed.
  EXPECT_FALSE(map.put("a", 1));
  EXPECT_FALSE(map.put("b", 2));
  EXPECT_FALSE(map.put("c", 3));
  EXPECT_EQ(order(map), (std::vector<std::string>{"c", "b", "a"}));

  // The order goes from c, b, a to a, c, b, so the next new key pushes out "b" and not the older
  // "a".
  ASSERT_NE(map.get("a"), nullptr);  // "a" is now the most recent, "b" the least
  EXPECT_EQ(*map.get("a"), 1);
  auto dropped = map.put("d", 4);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->first, "b");
  EXPECT_EQ(dropped->second, 2);
  EXPECT_EQ(order(map), (std::vector<std::string>{"d", "a", "c"}));
  EXPECT_EQ(map.size(), 3u);
  EXPECT_EQ(map.get("b"), nullptr);
}

TEST(LruMap, ReplacingAPresentKeyDropsNothingAndReorders) {
  Map map(2);
  map.put("a", 1);
  map.put("b", 2);
  // The map is full, but replacing a value adds no entry, so nothing has to leave.
  EXPECT_FALSE(map.put("a", 10));
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(order(map), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(*map.peek("a"), 10);
}

TEST(LruMap, PeekAndVisitKeepOrder) {
  Map map(3);
  map.put("a", 1);
  map.put("b", 2);
  EXPECT_EQ(*map.peek("a"), 1);
  EXPECT_TRUE(map.contains("a"));
  EXPECT_EQ(order(map), (std::vector<std::string>{"b", "a"}));
}

TEST(LruMap, ClearKeepsCapacityAndEraseRemovesOne) {
  Map map(2);
  map.put("a", 1);
  map.put("b", 2);
  EXPECT_TRUE(map.erase("a"));
  EXPECT_FALSE(map.erase("a"));
  EXPECT_EQ(order(map), (std::vector<std::string>{"b"}));
  map.clear();
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.capacity(), 2u);
  // The cleared map still holds two entries at most, so the third put() drops "x".
  map.put("x", 1);
  map.put("y", 2);
  map.put("z", 3);
  EXPECT_EQ(order(map), (std::vector<std::string>{"z", "y"}));
}

TEST(LruMap, CopiesAreIndependentAndMovesKeepEntries) {
  Map map(3);
  map.put("a", 1);
  map.put("b", 2);
  Map copy = map;
  // The copy needs an index into its own entries: one still pointing into the original would let
  // these writes show up in `map`. The get() below also moves "a" ahead of "c" in the copy.
  copy.put("c", 3);
  *copy.get("a") = 7;
  EXPECT_EQ(order(map), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(*map.peek("a"), 1);
  EXPECT_EQ(order(copy), (std::vector<std::string>{"a", "c", "b"}));

  Map moved = std::move(copy);
  // This lookup turns a, c, b into c, a, b, which leaves "b" last for the next put().
  EXPECT_EQ(*moved.get("c"), 3);
  moved.put("d", 4);  // drops "b", the least recent, through the moved index
  EXPECT_EQ(order(moved), (std::vector<std::string>{"d", "c", "a"}));
}

TEST(LruMap, ZeroCapacityKeepsNothing) {
  Map map(0);
  // With no room at all, the new entry itself comes back as the dropped one.
  auto dropped = map.put("a", 1);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->first, "a");
  EXPECT_EQ(map.size(), 0u);
}

// A long random run against a plain vector model of the same rules.
TEST(LruMap, MatchesAReferenceModel) {
  Map map(8);
  std::vector<std::pair<std::string, int>> model;  // most recent first
  uint32_t seed = 12345;
  // The fixed seed makes each run identical, and unsigned overflow wraps by definition. Callers
  // shift by 8 because the lowest bit of such a generator merely alternates, which would spoil the
  // % 2 choice below.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int step = 0; step < 20000; ++step) {
    // Twenty keys for eight places give both hits and misses, and keep entries being dropped.
    const std::string key = "k" + std::to_string((next() >> 8) % 20);
    auto in_model = std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key; });
    if ((next() >> 8) % 2 == 0) {
      int* got = map.get(key);
      ASSERT_EQ(got != nullptr, in_model != model.end()) << step;
      if (got) {
        ASSERT_EQ(*got, in_model->second);
        // Moves the hit to the front and keeps the order of the rest: a, b, c with a hit on c
        // becomes c, a, b.
        std::rotate(model.begin(), in_model, in_model + 1);
      }
    } else {
      const int value = static_cast<int>(next() >> 8);
      map.put(key, value);
      // A replaced key frees its own place, so the last entry goes only when a new key meets a
      // full model.
      if (in_model != model.end()) model.erase(in_model);
      else if (model.size() == 8) model.pop_back();
      model.insert(model.begin(), {key, value});
    }
    ASSERT_EQ(map.size(), model.size());
  }
  std::vector<std::string> keys;
  for (auto& e : model) keys.push_back(e.first);
  EXPECT_EQ(order(map), keys);
}

}  // namespace
}  // namespace vantrel::platform
