/*
 * Holds the live search index as one shared set of parts and controls how it is read, edited and
 * swapped. read() and edit() take the rebuild gate shared and hand out an access to the current
 * parts, while a swap takes the gate exclusively and so waits for accesses still in use. Within a
 * generation, parts with their own mutex are locked one by one in the order LockedView::lock sets.
 * An exception that unwinds through a gate guard poisons the gate, and later calls then return an
 * error.
 */
#include "search_index/state.h"

#include "state_internals.h"

namespace orvane::search_index {
namespace {

// The live index keeps its descending lists folded; the saved files and the
// parts being built keep them whole.
SortedLists folded(SortedLists lists) {
  lists.fold();
  return lists;
}

// Its 64-bit columns in their smaller form, too.
ColumnStore narrowed(ColumnStore store) {
  store.narrow();
  return store;
}

}  // namespace

// Folding and narrowing happen here, so parts built from IndexData are compact before anyone
// shares them. last_search_context is not taken from the data and starts at its default.
IndexParts::IndexParts(IndexData d)
    : trigram_index(std::move(d.trigram_index)),
      scope_index(std::move(d.scope_index)),
      sorted_lists(folded(std::move(d.sorted_lists))),
      column_store(narrowed(std::move(d.column_store))),
      tag_index(std::move(d.tag_index)),
      format_index(std::move(d.format_index)),
      text_cache(std::move(d.text_cache)),
      folder_name_index(std::move(d.folder_name_index)),
      library_paths(std::move(d.library_paths)),
      library_names(std::move(d.library_names)) {}

// Lets replace_with reject a source with a poisoned part before it takes the live gate, while
// readers carry on.
bool IndexParts::any_poisoned() const {
  return scope_index.is_poisoned() || sorted_lists.is_poisoned() || column_store.is_poisoned() ||
         tag_index.is_poisoned() || format_index.is_poisoned() || folder_name_index.is_poisoned() ||
         last_search_context.is_poisoned() || library_paths.is_poisoned() ||
         library_names.is_poisoned();
}

PoisonableGate::Shared::~Shared() {
  if (!gate_) return;
  // More exceptions in flight than the stored count means this scope is being unwound. With a
  // stored count of 1, a normal exit compares 1 > 1 and does not poison. The flag is set before
  // unlocking, so the next exclusive holder sees it.
  if (std::uncaught_exceptions() > exceptions_) gate_->poisoned_ = true;
  gate_->gate_.unlock_shared();
}

PoisonableGate::Exclusive::~Exclusive() {
  if (!gate_) return;
  if (std::uncaught_exceptions() > exceptions_) gate_->poisoned_ = true;
  gate_->gate_.unlock();
}

// The member order must match the positional initializer in LockedView::lock. Destruction runs in
// reverse, releasing scope first and columns last.
struct LockedGuards {
  PoisonableMutex<ColumnStore>::Guard columns;
  PoisonableMutex<TagIndex>::Guard tags;
  PoisonableMutex<FormatIndex>::Guard formats;
  PoisonableMutex<SortedLists>::Guard sorted;
  PoisonableMutex<FolderNameIndex>::Guard folders;
  PoisonableMutex<LibraryPaths>::Guard paths;
  PoisonableMutex<LibraryNames>::Guard names;
  PoisonableMutex<ScopeIndex>::Guard scope;
};

// Declares var in the enclosing scope, so it cannot be wrapped in a block. The early return drops
// the locks already taken.
#define LOCK_OR_RETURN(var, mutex)       \
  auto var = lock_internal(mutex);       \
  if (!var) return unexpected(var.error())

// Code that holds several of these locks at once must take them in this order, or two threads can
// each wait for the other.
Result<LockedView, std::string> LockedView::lock(IndexParts& p, FieldMask mask) {
  LOCK_OR_RETURN(columns, p.column_store);
  LOCK_OR_RETURN(tags, p.tag_index);
  LOCK_OR_RETURN(formats, p.format_index);
  LOCK_OR_RETURN(sorted, p.sorted_lists);
  LOCK_OR_RETURN(folders, p.folder_name_index);
  LOCK_OR_RETURN(paths, p.library_paths);
  LOCK_OR_RETURN(names, p.library_names);
  LOCK_OR_RETURN(scope, p.scope_index);
  auto guards = std::unique_ptr<LockedGuards>(new LockedGuards{
      std::move(*columns), std::move(*tags), std::move(*formats), std::move(*sorted),
      std::move(*folders), std::move(*paths), std::move(*names), std::move(*scope)});
  LockedGuards& g = *guards;
  IndexView view{p.trigram_index, *g.columns, *g.tags,  *g.scope, *g.formats, p.text_cache,
                 *g.sorted,       *g.folders, *g.paths, *g.names, std::move(mask)};
  return LockedView(std::move(guards), std::move(view));
}

LockedView::LockedView(std::unique_ptr<LockedGuards> guards, IndexView view)
    : guards_(std::move(guards)), view_(std::move(view)) {}
// Defaulted here because destroying the unique_ptr needs the complete LockedGuards type.
LockedView::LockedView(LockedView&&) noexcept = default;
LockedView::~LockedView() = default;

SearchIndexState::SearchIndexState() : parts_(std::make_shared<IndexParts>()) {}
SearchIndexState::SearchIndexState(IndexData data)
    : parts_(std::make_shared<IndexParts>(std::move(data))) {}

Result<IndexAccess, std::string> SearchIndexState::read() {
  PoisonableGate::Shared guard(rebuild_guard_);
  // Tested only once the gate is held; on the error path the guard's destructor lets go again.
  if (rebuild_guard_.poisoned()) {
    return unexpected(std::string("rebuild guard poisoned (read): ") + kPoisonedLockDescription);
  }
  // The pointer only changes under the exclusive guard, which we now exclude.
  return IndexAccess(std::move(guard), parts_, generation_.load());
}

// An edit holds the gate shared, like a reader, so it excludes swaps but not other accesses; the
// part mutexes order the changes. When read() fails, the epoch stays as it was.
Result<IndexAccess, std::string> SearchIndexState::edit() {
  auto access = read();
  if (access) {
    ++edit_epoch_;
    access->epoch_on_release_.arm(edit_epoch_);
  }
  return access;
}

Result<PoisonableGate::Exclusive, std::string> StateInternals::exclusive(SearchIndexState& s) {
  PoisonableGate::Exclusive guard(s.rebuild_guard_);
  if (s.rebuild_guard_.poisoned()) {
    return unexpected(std::string("rebuild guard poisoned (write): ") + kPoisonedLockDescription);
  }
  return guard;
}

std::shared_ptr<IndexParts> StateInternals::install(SearchIndexState& s, IndexData data, bool bump_generation) {
  // The parts are built, folding included, while the caller holds the exclusive guard. Building
  // them beforehand and calling install_parts keeps that hold short.
  return install_parts(s, std::make_shared<IndexParts>(std::move(data)), bump_generation);
}

std::shared_ptr<IndexParts> StateInternals::install_parts(SearchIndexState& s,
                                                          std::shared_ptr<IndexParts> parts,
                                                          bool bump_generation) {
  auto old = std::exchange(s.parts_, std::move(parts));
  // Pointer and number change under one exclusive guard, so read() never pairs new parts with an
  // old number after a bump.
  if (bump_generation) ++s.generation_;
  return old;
}

Result<void, std::string> replace_with(SearchIndexState& live, SearchIndexState&& source) {
  std::shared_ptr<IndexParts> incoming = std::move(source.parts_);
  // The source gets fresh empty parts at once, so it keeps a non-null pointer. If a later step
  // fails, live is unchanged but the source has already lost its contents.
  source.parts_ = std::make_shared<IndexParts>();
  if (incoming->any_poisoned()) {
    return unexpected(std::string("internal lock poisoned (replace_with source): ") +
                      kPoisonedLockDescription);
  }
  std::shared_ptr<IndexParts> old;
  {
    auto guard = StateInternals::exclusive(live);
    ORVANE_TRY(guard);
    old = StateInternals::install_parts(live, std::move(incoming), true);
  }
  // The old generation is freed after the readers are let go again.
  old.reset();
  return {};
}

}  // namespace orvane::search_index
