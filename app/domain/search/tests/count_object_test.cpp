// The facet replies' count objects: every id once, in id order, and built
// without one key look-up per member (a reply names tens of thousands of
// folders, and an ordered object finds a key by walking its members).
#include "domain_search/count_object.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace orvane::domain::search {
namespace {

std::size_t g_key_lookups = 0;

// An ordered object that counts every look-up of a key; the JSON value reaches
// its members through these alone when it is filled by key.
template <class Key, class T, class... Rest>
struct LookupCountingMap : nlohmann::ordered_map<Key, T, Rest...> {
  using Base = nlohmann::ordered_map<Key, T, Rest...>;
  using Base::Base;
  template <class... A>
  auto emplace(A&&... a) {
    ++g_key_lookups;
    return Base::emplace(std::forward<A>(a)...);
  }
  template <class K>
  T& operator[](K&& key) {
    ++g_key_lookups;
    return Base::operator[](std::forward<K>(key));
  }
  template <class K>
  auto find(const K& key) {
    ++g_key_lookups;
    return Base::find(key);
  }
};
using CountingJson = nlohmann::basic_json<LookupCountingMap>;

using Counts = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

Counts folder_counts(std::uint32_t folders) {
  Counts counts;
  for (std::uint32_t id = 1; id <= folders; ++id) counts.emplace_back(id * 7, id % 13 + 1);
  return counts;
}

TEST(CountObject, FiftyThousandFoldersWithoutAKeyLookUp) {
  const auto counts = folder_counts(50'000);
  g_key_lookups = 0;
  CountingJson built = count_object<CountingJson>(counts);
  EXPECT_EQ(g_key_lookups, 0u);
  ASSERT_EQ(built.size(), counts.size());

  // The counter sees a fill by key, so a zero above means none happened.
  CountingJson by_key = CountingJson::object();
  for (const auto& [id, n] : folder_counts(100)) by_key[std::to_string(id)] = n;
  EXPECT_GE(g_key_lookups, 100u);
}

TEST(CountObject, EveryIdOnceInIdOrderWithItsCount) {
  const Counts counts{{3, 1}, {10, 2}, {200, 7}};
  const auto built = count_object<nlohmann::ordered_json>(counts);
  EXPECT_EQ(built.dump(), R"({"3":1,"10":2,"200":7})");
  EXPECT_EQ(count_object<nlohmann::ordered_json>(Counts{}).dump(), "{}");
}

}  // namespace
}  // namespace orvane::domain::search
