/*
 * Matches the members of imported collections to known library files and writes each collection as
 * a row in lists with its members in list_items. A member's file name finds its candidates in the
 * index, the chosen precision filters them, and the lowest score wins. The resulting pairs become
 * a new collection or replace one of the same name under the same parent. The import context
 * carries the caches, counts and ids already written from one collection to the next, so one
 * context must serve the whole import. The inserts open no transaction themselves. A separate
 * routine puts tags, ratings and folder colors back in a library's own database, in its own
 * transaction.
 */
#include "domain_collections/collection_import.h"

#include <limits>

#include "base/result.h"
#include "base/unicode.h"
#include "database/collections.h"
#include "domain_collections/collections.h"

namespace orvane::domain::collections {

using infra::database::OpenFlags;
using infra::database::TransactionKind;

namespace {

// Paths written with either separator must give the same key: "Drums\Kick.wav" becomes
// "Drums/Kick.wav".
std::string slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// An absent text stays absent instead of becoming an empty key, which could then equal another
// empty key.
std::optional<std::string> key_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return match_key(*text);
}

// Two absent values are not the same: a member without a folder name gains nothing from a
// candidate that has none either.
bool same(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && *a == *b;
}

// A value the library file knows must be known, and equal, in the member.
bool agrees(const std::optional<std::int64_t>& member,
            const std::optional<std::int64_t>& candidate) {
  return !candidate || (member && *member == *candidate);
}

// Each precision adds to the one before. Exists accepts whatever shares the file name, Size also
// wants equal byte counts, and the remaining precision compares the audio properties on top of
// that.
bool qualifies(const ColItem& member, const MatchCandidate& c, MatchPrecision precision) {
  if (precision == MatchPrecision::Exists) return true;
  if (c.size_bytes != member.size_bytes) return false;
  if (precision == MatchPrecision::Size) return true;
  return agrees(member.sample_rate, c.sample_rate) && agrees(member.channels, c.channels) &&
         agrees(member.bit_depth, c.bit_depth) && agrees(member.total_samples, c.total_samples);
}

// Sort settings travel only as a pair.
std::pair<std::optional<std::string>, std::optional<std::string>> sort_of(const ColCollection& c) {
  // A key without a direction, or the reverse, gives two nulls, and an overwrite then clears both
  // columns of the existing row.
  if (c.sort_key && c.sort_direction) return {c.sort_key, c.sort_direction};
  return {};
}

// NULL is bound explicitly rather than left out, because resetting an SQLite statement keeps its
// earlier bindings and a cached insert would carry over the previous collection's value.
Result<void, DbError> bind_optional(infra::database::Statement& stmt, int index,
                                    const std::optional<std::string>& value) {
  if (value) {
    ORVANE_TRY(stmt.bind(index, std::string_view(*value)));
  } else {
    ORVANE_TRY(stmt.bind_null(index));
  }
  return {};
}

// Expects pairs without repeats, as match_collection_members gives them; the insert has no clause
// to ignore a duplicate. Positions count 0, 1, 2 in the order of the pairs.
Result<void, DbError> write_items(Connection& core, std::int64_t list_id,
                                  const std::vector<MemberKey>& pairs,
                                  CollectionImportContext& context) {
  ORVANE_TRY_ASSIGN(auto insert,
                core.prepare_cached("INSERT INTO list_items (list_id, library_id, file_id, "
                                    "position, added_at) VALUES (?1, ?2, ?3, ?4, ?5)"));
  std::int64_t position = 0;
  for (const auto& [library, file] : pairs) {
    // The cached statement may have just been run, here or for an earlier collection, and SQLite
    // refuses new bindings until it is reset.
    insert.reset();
    ORVANE_TRY(insert.bind(1, list_id));
    ORVANE_TRY(insert.bind(2, std::int64_t{library}));
    ORVANE_TRY(insert.bind(3, file));
    ORVANE_TRY(insert.bind(4, position++));
    ORVANE_TRY(insert.bind(5, context.import_time));
    ORVANE_TRY(insert.execute());
    bump(context.counts.item_count);
  }
  return {};
}

// Keeps the row itself, and so its id, uuid, name, parent and place in the order. Members and sort
// settings are replaced as a whole, and old members are not merged with the new ones.
Result<void, DbError> overwrite_imported_collection(
    Connection& core, std::int64_t id, const ColCollection& collection,
    const std::vector<MemberKey>& pairs,
    CollectionImportContext& context) {
  ORVANE_TRY_ASSIGN(auto clear, core.prepare("DELETE FROM list_items WHERE list_id = ?1"));
  ORVANE_TRY(clear.bind(1, id));
  ORVANE_TRY(clear.execute());
  auto [sort_key, sort_direction] = sort_of(collection);
  // With inherited colors, an import without a color clears the existing one. Without them, the
  // color column is left out of the update, so the row keeps what it has.
  if (context.options.inherit_colors) {
    ORVANE_TRY_ASSIGN(auto update, core.prepare("UPDATE lists SET color = ?2, sort_key = ?3, "
                                            "sort_direction = ?4, updated_at = ?5 WHERE id = ?1"));
    ORVANE_TRY(update.bind(1, id));
    ORVANE_TRY(bind_optional(update, 2, collection.color));
    ORVANE_TRY(bind_optional(update, 3, sort_key));
    ORVANE_TRY(bind_optional(update, 4, sort_direction));
    ORVANE_TRY(update.bind(5, context.import_time));
    ORVANE_TRY(update.execute());
  } else {
    ORVANE_TRY_ASSIGN(
        auto update,
        core.prepare(
            "UPDATE lists SET sort_key = ?2, sort_direction = ?3, updated_at = ?4 WHERE id = ?1"));
    ORVANE_TRY(update.bind(1, id));
    ORVANE_TRY(bind_optional(update, 2, sort_key));
    ORVANE_TRY(bind_optional(update, 3, sort_direction));
    ORVANE_TRY(update.bind(4, context.import_time));
    ORVANE_TRY(update.execute());
  }
  ORVANE_TRY(write_items(core, id, pairs, context));
  bump(context.counts.overwritten_collection_count);
  // Remembered so that a second imported collection of the same name and parent does not wipe out
  // the members just written.
  context.written_ids.insert(id);
  return {};
}

// The children of `parent` that the same-name search of overwrite sees:
// the first of each match key, in row order.
Result<std::unordered_map<std::string, SiblingCollection>*, DbError> sibling_collections(
    Connection& core, std::optional<std::int64_t> parent, CollectionImportContext& context) {
  // Each parent is read once, with no value standing for the top level. The returned pointer leads
  // into the context, so entries added later by insert_imported_collection are seen too.
  if (auto it = context.sibling_collections.find(parent); it != context.sibling_collections.end()) {
    return &it->second;
  }
  std::unordered_map<std::string, SiblingCollection> found;
  // IS also matches a NULL parent, where = would find no top-level rows. Smart collections are
  // read as well, because a same-name smart collection makes the import skip instead of overwrite.
  ORVANE_TRY_ASSIGN(auto st,
                core.prepare("SELECT id, name, kind, locked FROM lists WHERE parent_folder_id IS "
                             "?1 AND kind IN ('collection', 'smart')"));
  ORVANE_TRY(st.bind(1, parent));
  for (;;) {
    ORVANE_TRY_ASSIGN(bool more, st.step());
    if (!more) break;
    ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
    ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
    ORVANE_TRY_ASSIGN(auto kind, st.get_text(2));
    ORVANE_TRY_ASSIGN(auto locked, st.get_i64(3));
    found.emplace(name_key(name), SiblingCollection{id, kind == "smart", locked != 0});
  }
  return &context.sibling_collections.emplace(parent, std::move(found)).first->second;
}

// The place after the last of `parent`'s lists, asked of the database once
// per parent.
Result<std::int64_t, DbError> next_collection_place(Connection& core,
                                                    std::optional<std::int64_t> parent,
                                                    CollectionImportContext& context) {
  auto it = context.next_collection_place.find(parent);
  if (it == context.next_collection_place.end()) {
    // MAX over no rows is NULL, so a parent without lists starts at -1 + 1 = 0.
    ORVANE_TRY_ASSIGN(auto end,
                  core.prepare("SELECT COALESCE(MAX(sort_order), -1) + 1 FROM lists WHERE "
                               "parent_folder_id IS ?1 AND kind NOT IN ('pin', 'system')"));
    ORVANE_TRY(end.bind(1, parent));
    ORVANE_TRY(end.step());
    ORVANE_TRY_ASSIGN(auto first, end.get_i64(0));
    it = context.next_collection_place.emplace(parent, first).first;
  }
  // Hands out the stored place and moves it on: if the highest sort_order is 4, the calls give 5,
  // 6, 7. This holds only while nothing else adds lists under the parent during the import.
  return it->second++;
}

}  // namespace

// Composing first makes an accented letter equal whether it is stored as one code point or as
// letter plus accent. The index must be keyed with this same function, since find_match_candidates
// looks names up by it.
std::string match_key(std::string_view text) { return to_lower(to_nfc(text)); }

// The separators are unified before folding, and both members and candidates go through here, so
// their paths can be compared as plain strings.
std::string path_key(std::string_view path) { return match_key(slashed(path)); }

// Has to run once the candidate's names and path are filled in and before it is scored: scoring
// reads only these stored keys and does not build them. Folding once here saves doing it again for
// each member that meets the candidate.
void set_candidate_keys(MatchCandidate& candidate) {
  candidate.display_key = match_key(candidate.library_display_name);
  candidate.folder_key = key_of(candidate.library_folder_name);
  candidate.path_key = candidate.relative_path
                           ? std::optional<std::string>(path_key(*candidate.relative_path))
                           : std::nullopt;
}

// Fields the member lacks stay empty and count as a mismatch when scored.
MemberKeys member_keys(const ColItem& member) {
  MemberKeys keys;
  if (member.relative_path) keys.path = path_key(*member.relative_path);
  keys.folder = key_of(member.library_folder_name);
  keys.display = key_of(member.library_display_name);
  return keys;
}

// A lower score is better. A member whose folder name equals the candidate's gets library rank 0,
// one that agrees only on the display name gets 1, and one that agrees on neither gets 2. A path
// missing on either side counts as a mismatch. The creation time and the ids come from the
// candidate alone.
MatchScore score_match_candidate(const MemberKeys& member, const MatchCandidate& candidate) {
  MatchScore score;
  score.path_mismatch = same(member.path, candidate.path_key) ? 0 : 1;
  if (same(member.folder, candidate.folder_key)) {
    score.library_rank = 0;
  } else if (member.display && *member.display == candidate.display_key) {
    score.library_rank = 1;
  } else {
    score.library_rank = 2;
  }
  score.library_created_at = candidate.library_created_at;
  score.library_id = candidate.library_id;
  score.file_id = candidate.file_id;
  return score;
}

// Folds the member's keys on each call; choose_match_candidate uses the other overload to fold
// them once for all candidates.
MatchScore score_match_candidate(const ColItem& member, const MatchCandidate& candidate) {
  return score_match_candidate(member_keys(member), candidate);
}

// An unknown name gives a shared empty list, so the result can be held by reference without a null
// check. For a known name it refers into the index and lasts only as long as that entry.
const std::vector<MatchCandidate>& find_match_candidates(const MatchIndex& index,
                                                         std::string_view file_name) {
  static const std::vector<MatchCandidate> kNone;
  auto it = index.find(match_key(file_name));
  return it == index.end() ? kNone : it->second;
}

// Returns a pointer into `candidates`, or null when none qualifies, so the vector must outlive the
// result.
const MatchCandidate* choose_match_candidate(const ColItem& member,
                                             const std::vector<MatchCandidate>& candidates,
                                             MatchPrecision precision) {
  const MatchCandidate* best = nullptr;
  MatchScore best_score;
  std::optional<MemberKeys> keys;  // only when there is something to rank
  for (const MatchCandidate& c : candidates) {
    if (!qualifies(member, c, precision)) continue;
    if (!keys) keys = member_keys(member);
    MatchScore score = score_match_candidate(*keys, c);
    // Strictly less: of two equal scores the earlier candidate stays.
    if (!best || score < best_score) {
      best = &c;
      best_score = score;
    }
  }
  return best;
}

// Stops at the largest value instead of wrapping to 0, so a huge import cannot report a small
// count.
void bump(std::uint32_t& counter) {
  if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
}

// Keeps the members' order. Two members that resolve to the same file give one pair, at the place
// of the first. Without an index the result is empty, which insert_imported_collection counts as a
// skipped collection.
std::vector<MemberKey> match_collection_members(
    const std::vector<ColItem>& members, const CollectionImportContext& context) {
  std::vector<MemberKey> pairs;
  std::set<MemberKey> kept;
  if (!context.index) return pairs;
  for (const ColItem& member : members) {
    const auto* chosen = choose_match_candidate(
        member, find_match_candidates(*context.index, member.file_name), context.options.precision);
    // The library is checked after the choice: a member whose best candidate lies outside
    // library_ids is left out, and its second best is not tried.
    if (!chosen || !context.library_ids.count(chosen->library_id)) continue;
    MemberKey key{chosen->library_id, chosen->file_id};
    if (kept.insert(key).second) pairs.push_back(key);
  }
  return pairs;
}

std::string unique_collection_name(std::string_view name, TakenNames& taken) {
  if (!taken.contains(name)) return std::string(name);
  std::string_view base = infra::database::strip_number_suffix(name);
  // The next number is kept per folded base name, so a thousand collections of one name do not
  // each count up from 1 again.
  std::uint64_t& n = taken.next_number[name_key(base)];
  // A base seen for the first time gets 0 from the map; numbering starts at 1.
  if (n == 0) n = 1;
  for (;; ++n) {
    std::string candidate = std::string(base) + " (" + std::to_string(n) + ")";
    // n is not moved past the number returned. The caller must add the name to `taken`: then the
    // next call finds "Kicks (1)" taken and goes on to "Kicks (2)", whereas without that it would
    // get "Kicks (1)" twice.
    if (!taken.contains(candidate)) return candidate;
  }
}

// Matching comes first, then the limits, then a possible overwrite, and only then a new row. The
// skips return success and show only in the counts.
Result<void, DbError> insert_imported_collection(Connection& core, const ColCollection& collection,
                                                 std::optional<std::int64_t> parent,
                                                 CollectionImportContext& context) {
  CollectionImportCounts& counts = context.counts;
  // Added in 64 bits and capped: 4294967290 plus 10 members gives 4294967295, not 4. This counts
  // the members in the import, including those that match no file.
  counts.total_item_count = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::numeric_limits<std::uint32_t>::max(),
                              std::uint64_t{counts.total_item_count} + collection.items.size()));
  const auto pairs = match_collection_members(collection.items, context);
  // Decided before the overwrite, so an import that matches nothing leaves an existing
  // collection's members alone.
  if (pairs.empty()) {
    bump(counts.skipped_collection_count);
    return {};
  }
  // Measured on the matched pairs, not on the imported members. A collection over the limit is
  // left out whole instead of being cut short, and its name and size are reported.
  if (pairs.size() > kMaxCollectionItems) {
    counts.over_limit.push_back(
        {collection.name, static_cast<std::uint32_t>(std::min<std::size_t>(
                              pairs.size(), std::numeric_limits<std::uint32_t>::max()))});
    bump(counts.skipped_collection_count);
    return {};
  }

  if (context.options.overwrite) {
    ORVANE_TRY_ASSIGN(auto* siblings, sibling_collections(core, parent, context));
    auto it = siblings->find(name_key(collection.name));
    // One this import already wrote is not replaced again: create anew.
    if (it != siblings->end() && !context.written_ids.count(it->second.id)) {
      // A smart collection takes its members from a rule, so it is not overwritten. The skip goes
      // into both its own reason and the total, as for a locked one.
      if (it->second.smart) {
        bump(counts.skipped_kind_count);
        bump(counts.skipped_collection_count);
        return {};
      }
      if (it->second.locked) {
        bump(counts.skipped_locked_count);
        bump(counts.skipped_collection_count);
        return {};
      }
      return overwrite_imported_collection(core, it->second.id, collection, pairs, context);
    }
  }

  // The new name is checked against the names held for the whole import, whatever the parent,
  // while the overwrite search above looks only under this parent.
  std::string name = unique_collection_name(collection.name, context.collection_names);
  if (name != collection.name) bump(counts.renamed_count);
  context.collection_names.add(name);
  ORVANE_TRY_ASSIGN(auto position, next_collection_place(core, parent, context));
  auto [sort_key, sort_direction] = sort_of(collection);
  ORVANE_TRY_ASSIGN(
      auto insert,
      core.prepare_cached(
          "INSERT INTO lists (uuid, kind, name, color, parent_folder_id, sort_order, sort_key, "
          "sort_direction, "
          "created_at, updated_at) VALUES (?1, 'collection', ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
  ORVANE_TRY(insert.bind(1, std::string_view(new_node_uuid())));
  ORVANE_TRY(insert.bind(2, std::string_view(name)));
  ORVANE_TRY(
      bind_optional(insert, 3, context.options.inherit_colors ? collection.color : std::nullopt));
  ORVANE_TRY(insert.bind(4, parent));
  ORVANE_TRY(insert.bind(5, position));
  ORVANE_TRY(bind_optional(insert, 6, sort_key));
  ORVANE_TRY(bind_optional(insert, 7, sort_direction));
  ORVANE_TRY(insert.bind(8, context.import_time));
  ORVANE_TRY(insert.execute());
  // Must be read before write_items, whose inserts into list_items change the last row id.
  const std::int64_t id = core.last_insert_rowid();
  context.written_ids.insert(id);
  // Updated only if this parent was already loaded; a later first load reads the new row from the
  // table itself.
  if (auto loaded = context.sibling_collections.find(parent);
      loaded != context.sibling_collections.end()) {
    loaded->second.emplace(name_key(name), SiblingCollection{id, false, false});
  }
  bump(counts.collection_count);
  return write_items(core, id, pairs, context);
}

// Takes the changes back as a unit: the commit is reached only after each statement has succeeded.
// A tag link or file that no longer exists changes no row and is no error.
Result<void, DbError> restore_library_user_data(const std::filesystem::path& meta_db,
                                                const UserDataTakeBack& take_back) {
  ORVANE_TRY_ASSIGN(auto conn, Connection::open(meta_db, OpenFlags::kNoCreate));
  // Immediate takes SQLite's write lock at the start, so a busy database is noticed before any
  // change is made.
  ORVANE_TRY_ASSIGN(auto tx, conn.begin(TransactionKind::Immediate));
  ORVANE_TRY_ASSIGN(auto untag,
                conn.prepare("DELETE FROM file_tags WHERE file_id = ?1 AND tag_id = ?2"));
  for (const auto& [file, tag] : take_back.tags) {
    untag.reset();
    ORVANE_TRY(untag.bind(1, file));
    ORVANE_TRY(untag.bind(2, tag));
    ORVANE_TRY(untag.execute());
  }
  ORVANE_TRY_ASSIGN(auto rate, conn.prepare("UPDATE files SET rating = ?1 WHERE id = ?2"));
  for (const auto& [file, rating] : take_back.ratings) {
    rate.reset();
    ORVANE_TRY(rate.bind(1, rating));
    ORVANE_TRY(rate.bind(2, file));
    ORVANE_TRY(rate.execute());
  }
  ORVANE_TRY_ASSIGN(auto uncolor, conn.prepare("DELETE FROM dir_colors WHERE path = ?1"));
  ORVANE_TRY_ASSIGN(auto color,
                conn.prepare("INSERT OR REPLACE INTO dir_colors (path, color) VALUES (?1, ?2)"));
  for (const auto& [path, value] : take_back.folder_colors) {
    // A stored color is written back; no stored color means the folder's row is deleted. Only the
    // insert has a second parameter, hence the condition on the second bind.
    auto& stmt = value ? color : uncolor;
    stmt.reset();
    ORVANE_TRY(stmt.bind(1, std::string_view(path)));
    if (value) ORVANE_TRY(stmt.bind(2, std::string_view(*value)));
    ORVANE_TRY(stmt.execute());
  }
  ORVANE_TRY(tx.commit());
  return {};
}

}  // namespace orvane::domain::collections
