#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vantrel::platform {

// A map with a fixed capacity that keeps its entries in recency order and, when a new key
// arrives while it is full, first drops the least recently used entry.
//
// Every operation but visiting is O(1) on average: entries live in a list ordered from most to
// least recently used, and a hash index maps each key to its list node. Dropping an entry reuses
// its node for the new one, so a full map does not allocate nodes.
//
// Not thread-safe: the owner locks around it. Pointers returned by get()/peek() stay valid until
// the next insert, erase or clear.
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class LruMap {
 public:
  using Entry = std::pair<K, V>;

  // A capacity of 0 keeps nothing: every insertion drops the entry it inserted.
  explicit LruMap(size_t capacity) : capacity_(capacity) { index_.reserve(capacity); }

  LruMap(const LruMap& other) : capacity_(other.capacity_), order_(other.order_) { rebuild_index(); }
  LruMap& operator=(const LruMap& other) {
    if (this != &other) {
      capacity_ = other.capacity_;
      order_ = other.order_;
      rebuild_index();
    }
    return *this;
  }
  // Moving a std::list keeps its nodes, so the index's iterators stay valid.
  LruMap(LruMap&&) noexcept = default;
  LruMap& operator=(LruMap&&) noexcept = default;

  // Looks `key` up; a found entry becomes the most recently used. Returns nullptr when absent.
  V* get(const K& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return &found->second->second;
  }

  // Looks `key` up without changing the recency order.
  const V* peek(const K& key) const {
    auto found = index_.find(key);
    return found == index_.end() ? nullptr : &found->second->second;
  }

  bool contains(const K& key) const { return index_.find(key) != index_.end(); }

  // Inserts or replaces the entry of `key`; it becomes the most recently used. Replacing drops
  // nothing; a new key in a full map first drops the least recently used entry, which is
  // returned (so is the entry itself when the capacity is 0).
  std::optional<Entry> put(K key, V value) {
    if (auto found = index_.find(key); found != index_.end()) {
      found->second->second = std::move(value);
      order_.splice(order_.begin(), order_, found->second);
      return std::nullopt;
    }
    if (capacity_ == 0) return Entry(std::move(key), std::move(value));
    std::optional<Entry> dropped;
    if (order_.size() >= capacity_) {
      // Reuse the least recently used node for the new entry.
      auto last = std::prev(order_.end());
      index_.erase(last->first);
      dropped.emplace(std::move(*last));
      last->first = std::move(key);
      last->second = std::move(value);
      order_.splice(order_.begin(), order_, last);
    } else {
      order_.emplace_front(std::move(key), std::move(value));
    }
    index_.emplace(order_.front().first, order_.begin());
    return dropped;
  }

  // Removes the entry of `key`; returns whether there was one.
  bool erase(const K& key) {
    auto found = index_.find(key);
    if (found == index_.end()) return false;
    auto node = found->second;
    index_.erase(found);
    order_.erase(node);
    return true;
  }

  // Removes every entry; the capacity stays.
  void clear() {
    index_.clear();
    order_.clear();
  }

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  size_t capacity() const { return capacity_; }

  // Calls fn(key, value) for every entry, from the most to the least recently used, without
  // changing the order. `fn` must not modify the map.
  template <class Fn>
  void for_each(Fn&& fn) const {
    for (const auto& [key, value] : order_) fn(key, value);
  }

 private:
  using Order = std::list<Entry>;

  void rebuild_index() {
    index_.clear();
    index_.reserve(capacity_);
    for (auto it = order_.begin(); it != order_.end(); ++it) index_.emplace(it->first, it);
  }

  size_t capacity_;
  Order order_;  // most recently used first
  std::unordered_map<K, typename Order::iterator, Hash, Eq> index_;
};

}  // namespace vantrel::platform
