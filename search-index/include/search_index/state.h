#pragma once
// The live search index: every part behind a mutex of its own, one generation
// of parts behind one pointer, a rebuild guard that readers take shared and the
// swap takes exclusively, and the index generation counter.
//
// Lock order: rebuild_lock, then rebuild_guard, then part mutexes; nothing takes
// the guard or the rebuild lock while holding a part.
#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "base/fair_gate.h"
#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "search_index/column_store.h"
#include "search_index/folder_name_index.h"
#include "search_index/format_index.h"
#include "search_index/scope_index.h"
#include "search_index/search.h"
#include "search_index/sorted_lists.h"
#include "search_index/tag_index.h"
#include "search_index/text_cache.h"
#include "search_index/trigram_index.h"

namespace orvane::search_index {

inline constexpr const char* kPoisonedLockDescription = "poisoned lock: another task failed inside";

// Every part of one index as plain values, as the builders produce them.
struct IndexData {
  TrigramIndex trigram_index;
  ScopeIndex scope_index;
  SortedLists sorted_lists;
  ColumnStore column_store;
  TagIndex tag_index;
  FormatIndex format_index;
  TextCache text_cache;
  FolderNameIndex folder_name_index;
  LibraryPaths library_paths;
  LibraryNames library_names;
};

// One generation of parts. The set of parts never changes once made; a swap
// replaces the whole generation. Parts are edited in place under their
// mutexes, except the trigram index and the text cache: nothing edits them
// once made, so every reader of the generation (who holds the rebuild guard)
// reads them at once without a lock, and a long keyword match holds no part
// that another search waits for.
struct IndexParts {
  IndexParts() = default;
  explicit IndexParts(IndexData data);
  const TrigramIndex trigram_index{};
  PoisonableMutex<ScopeIndex> scope_index;
  PoisonableMutex<SortedLists> sorted_lists;
  PoisonableMutex<ColumnStore> column_store;
  PoisonableMutex<TagIndex> tag_index;
  PoisonableMutex<FormatIndex> format_index;
  const TextCache text_cache{};
  PoisonableMutex<FolderNameIndex> folder_name_index;
  // The search service's record of its latest search; empty in a new generation.
  PoisonableMutex<std::any> last_search_context;
  PoisonableMutex<LibraryPaths> library_paths;
  PoisonableMutex<LibraryNames> library_names;
  bool any_poisoned() const;
};

// Takes a part mutex; a poisoned one is released at once and reported as
// "internal lock poisoned: {}".
template <typename T>
Result<typename PoisonableMutex<T>::Guard, std::string> lock_internal(PoisonableMutex<T>& m) {
  auto guard = m.lock();
  if (!guard) return unexpected(std::string("internal lock poisoned: ") + kPoisonedLockDescription);
  return std::move(*guard);
}

// A reader/writer gate that remembers a holder that failed inside it.
class PoisonableGate {
 public:
  class Shared {
   public:
    explicit Shared(PoisonableGate& g) : gate_(&g), exceptions_(std::uncaught_exceptions()) {
      gate_->gate_.lock_shared();
    }
    Shared(Shared&& o) noexcept : gate_(std::exchange(o.gate_, nullptr)), exceptions_(o.exceptions_) {}
    Shared& operator=(Shared&&) = delete;
    ~Shared();

   private:
    PoisonableGate* gate_;
    int exceptions_;
  };
  class Exclusive {
   public:
    explicit Exclusive(PoisonableGate& g) : gate_(&g), exceptions_(std::uncaught_exceptions()) {
      gate_->gate_.lock();
    }
    Exclusive(Exclusive&& o) noexcept
        : gate_(std::exchange(o.gate_, nullptr)), exceptions_(o.exceptions_) {}
    Exclusive& operator=(Exclusive&&) = delete;
    ~Exclusive();

   private:
    PoisonableGate* gate_;
    int exceptions_;
  };
  bool poisoned() const { return poisoned_.load(); }

 private:
  FairGate gate_;
  std::atomic<bool> poisoned_{false};
};

class SearchIndexState;

// What a reader or in-place editor holds: the rebuild guard shared and the
// generation it saw. Keep it only while working with the parts.
class IndexAccess {
 public:
  IndexParts& parts() { return *parts_; }
  std::uint64_t generation() const { return generation_; }

 private:
  friend class SearchIndexState;
  IndexAccess(PoisonableGate::Shared guard, std::shared_ptr<IndexParts> parts, std::uint64_t gen)
      : guard_(std::move(guard)), parts_(std::move(parts)), generation_(gen) {}
  // An editor's access moves the edit epoch again when it is let go, so a
  // reader that saw the epoch while the edit was under way sees it move.
  class EpochOnRelease {
   public:
    EpochOnRelease() = default;
    void arm(std::atomic<std::uint64_t>& epoch) { epoch_ = &epoch; }
    EpochOnRelease(EpochOnRelease&& o) noexcept : epoch_(std::exchange(o.epoch_, nullptr)) {}
    EpochOnRelease& operator=(EpochOnRelease&&) = delete;
    ~EpochOnRelease() {
      if (epoch_) ++*epoch_;
    }

   private:
    std::atomic<std::uint64_t>* epoch_ = nullptr;
  };
  EpochOnRelease epoch_on_release_;
  PoisonableGate::Shared guard_;
  std::shared_ptr<IndexParts> parts_;
  std::uint64_t generation_;
};

// Every part a query reads, locked in the fixed order (column store, tag
// index, format index, sorted lists, folder-name index, library paths,
// library names, scope index), with the trigram index and the text cache,
// which need no lock.
class LockedView {
 public:
  static Result<LockedView, std::string> lock(IndexParts& parts, FieldMask mask);
  IndexView& view() { return view_; }

 private:
  LockedView(std::unique_ptr<struct LockedGuards> guards, IndexView view);
  std::unique_ptr<struct LockedGuards> guards_;
  IndexView view_;
 public:
  LockedView(LockedView&&) noexcept;
  ~LockedView();
};

// The text step of `query` (run_pipeline's, for PrecomputedStages) on one
// generation of parts, whose rebuild guard the caller holds: the keyword text
// is matched holding no part lock, so a long match keeps no other search
// waiting; the folder names under the folder-name index's and the scope
// index's locks, for their moment. Errors: a poisoned part.
Result<TextStageResult, std::string> text_stage(IndexParts& parts, const IndexQuery& query);

class SearchIndexState {
 public:
  SearchIndexState();
  explicit SearchIndexState(IndexData data);
  SearchIndexState(const SearchIndexState&) = delete;
  SearchIndexState& operator=(const SearchIndexState&) = delete;

  std::uint64_t generation() const { return generation_.load(); }
  std::uint64_t active_rebuilds() const { return active_rebuilds_.load(); }
  // For work outside this library that keeps the index busy (the library
  // mutation worker's passes), so the index status counts it too.
  std::atomic<std::uint64_t>& active_rebuild_counter() { return active_rebuilds_; }
  // Moves when an in-place edit begins and again when it ends, so a
  // background build can tell that its result would lose an edit made while
  // it ran, and a reader that an order it kept may be out of date.
  std::uint64_t edit_epoch() const { return edit_epoch_.load(); }

  // Reading: takes the rebuild guard shared. Error "rebuild guard poisoned (read): {}".
  Result<IndexAccess, std::string> read();
  // Editing in place (tags, ratings, names, folder-name index): the same, and
  // the edit epoch moves, so a build running meanwhile is not swapped in.
  Result<IndexAccess, std::string> edit();

  // The lock that serialises rebuilds and swaps; in-place edits of the tag
  // tree hold it too so no rebuild lands between their database change and
  // their patch, and journalled sound changes hold it as their mutation lock.
  // Taken after the write gate and before the undo journal's session, on every
  // path. Error "internal lock poisoned: {}".
  Result<PoisonableMutex<int>::Guard, std::string> lock_rebuild() { return lock_internal(rebuild_lock_); }

  // Runs `f(IndexView&)` with the guard shared and every part locked.
  template <typename F>
  auto with_view(const FieldMask& mask, F&& f)
      -> Result<std::invoke_result_t<F, IndexView&>, std::string>;

 private:
  friend Result<void, std::string> replace_with(SearchIndexState& live, SearchIndexState&& source);
  friend struct StateInternals;
  PoisonableGate rebuild_guard_;
  PoisonableMutex<int> rebuild_lock_;
  std::shared_ptr<IndexParts> parts_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> active_rebuilds_{0};
  std::atomic<std::uint64_t> edit_epoch_{0};
};

// Moves the whole of `source` into `live` at once under the exclusive rebuild
// guard and adds one to the generation. All or nothing: a poisoned part of the
// live index is simply replaced; a poisoned part of the source refuses the swap
// ("internal lock poisoned (replace_with source): {}") and leaves `live` as it
// was; a poisoned guard gives "rebuild guard poisoned (write): {}".
Result<void, std::string> replace_with(SearchIndexState& live, SearchIndexState&& source);

template <typename F>
auto SearchIndexState::with_view(const FieldMask& mask, F&& f)
    -> Result<std::invoke_result_t<F, IndexView&>, std::string> {
  using R = std::invoke_result_t<F, IndexView&>;
  auto access = read();
  ORVANE_TRY(access);
  auto locked = LockedView::lock(access->parts(), mask);
  ORVANE_TRY(locked);
  if constexpr (std::is_void_v<R>) {
    std::forward<F>(f)(locked->view());
    return {};
  } else {
    return std::forward<F>(f)(locked->view());
  }
}

}  // namespace orvane::search_index
