// One --where condition over the libraries and the scratch list.
#include <algorithm>

#include "cli_queries/library_unavailable.h"
#include "base/logging.h"
#include "catalogue_reads.h"
#include "eval_context.h"
#include "search_index/column_store.h"
#include "search_index/search.h"

namespace orvane::cli::queries {
namespace {

namespace dbns = infra::database;
using search_index::CompareKind;
using search_index::RowSet;
using search_index::WhereFilter;
using search_index::WhereKind;
using Class = WhereField::Class;

// Evaluates one --where condition and returns the sounds that pass, as index rows for the
// libraries and ids for the scratch list. eval_where_leaf checks the condition, then asks
// library_rows for the rows and scratch_passes about the scratch items one by one. Text conditions
// on files and metadata scan the library databases through per_library, while most numbers,
// formats and flags are answered from the index columns. The two sides apply the same tests to
// different data, so a change to how a field is read usually has to be made in both.
std::string lower_ascii(std::string s) {
  for (auto& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot gives an empty
// text. Case is kept, so callers fold it themselves.
std::string extension_of(const std::string& file_name) {
  auto dot = file_name.rfind('.');
  return dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
}

// The same codes as the format list in the BitRate case of library_rows. The two must change
// together, or libraries and scratch items would answer bit_rate differently.
bool compressed(std::uint8_t code) { return code >= 2 && code <= 6; }

// The file ids of one library whose row passes `keep`, from a two-column statement.
template <typename Keep>
Result<std::vector<std::int64_t>, dbns::DbError> scan_library(dbns::Db& db, const std::string& uuid, const std::string& sql,
                                                              Keep keep) {
  // The id comes from column 0 and the text from column 1. An error at any row returns in place of
  // the list, so a library that fails halfway adds none of its sounds.
  return dbns::db::with_library(db, uuid, [&](dbns::Connection& c) -> Result<std::vector<std::int64_t>, dbns::DbError> {
    auto st = c.prepare(sql);
    if (!st) return unexpected(dbns::DbError(st.error()));
    std::vector<std::int64_t> ids;
    for (;;) {
      auto more = st->step();
      if (!more) return unexpected(dbns::DbError(more.error()));
      if (!*more) break;
      auto id = st->get_i64(0);
      if (!id) return unexpected(dbns::DbError(id.error()));
      auto value = st->get_opt_text(1);
      if (!value) return unexpected(dbns::DbError(value.error()));
      // A NULL value is skipped before the test runs, so such a file is absent from the result
      // even for a != condition.
      if (*value && keep(**value)) ids.push_back(*id);
    }
    return ids;
  });
}

// Every library in turn; one that cannot be read is left out with a warning.
template <typename Keep>
Result<RowSet, CmdError> per_library(EvalContext& context, const std::string& sql, Keep keep) {
  // Failing to get the list of libraries ends the query, unlike a failure inside one library,
  // which is logged and passed over.
  auto libraries = context.libraries();
  ORVANE_TRY(libraries);
  auto skipped = [&](std::uint32_t id, const infra::database::DbError& error) {
    // A catalogue that cannot be read at all is said once for the whole
    // query, with the other libraries out of reach (leave_out_unreadable_libraries).
    const auto unreadable = domain::search::unreadable_library_ids(context.db());
    // Asked at the moment of failure, so a library already listed as unreadable gets no second
    // warning from here. The log line is written either way.
    if (std::find(unreadable.begin(), unreadable.end(), id) != unreadable.end()) return;
    context.warn(could_not_read_library(id, error, " while evaluating --where") + "; its sounds are left out of the result");
  };
  SoundKeys keys;
  for (const auto& library : **libraries) {
    context.mark_activity();
    auto ids = scan_library(context.db(), library.uuid, sql, [&](const std::string& value) { return keep(library, value); });
    if (!ids) {
      logging::warn("orvane::cli", "CLI: 条件の評価でライブラリを読めず飛ばしました library_id={} error={}", library.id,
                    ids.error().display());
      skipped(library.id, ids.error());
      continue;
    }
    // File ids are gathered with their library id, since the scan of one library yields bare file
    // ids. rows_of_keys turns the pairs into index rows at the end.
    for (auto id : *ids) keys.push_back({static_cast<std::int32_t>(library.id), id});
  }
  return context.rows_of_keys(keys);
}

Result<RowSet, CmdError> index_filters(EvalContext& context, std::vector<WhereFilter> filters) {
  return context.with_view([&](search_index::IndexView& view) {
    // Starts from the full set and narrows it with each filter, so several filters are joined by
    // "and", and an empty list would return all rows.
    RowSet rows = view.trigram_index.all_rows;
    for (const auto& f : filters) rows &= search_index::where_filter_rows(view, f);
    return rows;
  });
}

WhereFilter filter(WhereKind kind, ValueTest test) {
  WhereFilter f;
  f.kind = kind;
  f.op = std::move(test);
  return f;
}


// The library part of one condition.
Result<RowSet, CmdError> library_rows(EvalContext& context, const WhereField& field, const WhereCondition& c) {
  switch (field.cls) {
    case Class::FileText: {
      auto matcher = build_text_matcher(c);
      ORVANE_TRY(matcher);
      // path and relative_path read the same column; the field name is what tells them apart. For
      // path, a root "/snd" and a value "a/b.wav" are tested as "/snd/a/b.wav".
      const bool absolute = field.name == "path";
      return per_library(context, "SELECT id, " + field.source + " FROM lib.files",
                         [&](const LibraryInfo& library, const std::string& value) {
                           if (!absolute) return text_matches(*matcher, value);
                           return text_matches(*matcher, library.root + "/" + value);
                         });
    }
    case Class::LibraryText: {
      auto matcher = build_text_matcher(c);
      ORVANE_TRY(matcher);
      auto libraries = context.libraries();
      ORVANE_TRY(libraries);
      return context.with_view([&](search_index::IndexView& view) {
        RowSet rows;
        // The test runs once for a library and takes its whole row set from the scope index, so no
        // library database is scanned. Sets from several matching libraries are merged.
        for (const auto& library : **libraries)
          if (text_matches(*matcher, field.source == "uuid" ? library.uuid : library.name))
            rows |= view.scope_index.library_files(library.id);
        return rows;
      });
    }
    case Class::MetadataText:
    case Class::Ucs: {
      // Whole values and categories are compared in the index. The ~ operator needs the stored
      // text itself, so it falls through to the metadata scan below.
      if (field.cls == Class::Ucs && c.op != WhereOp::Match) {
        if (c.op != WhereOp::Eq && c.op != WhereOp::Ne && c.op != WhereOp::In)
          return unexpected(operator_not_supported(c.field, c.op, "= != ~ in"));
        WhereFilter f;
        f.kind = WhereKind::UcsCategory;
        // The filter carries no operator for this kind: = and in both pass 0 with the list of
        // wanted texts, and != passes 1.
        f.flag = c.op == WhereOp::Ne ? 1 : 0;
        for (const auto& v : c.values) {
          std::string t = v;
          while (!t.empty() && t.front() == ' ') t.erase(t.begin());
          while (!t.empty() && t.back() == ' ') t.pop_back();
          f.texts.push_back(lower_ascii(t));
        }
        return index_filters(context, {f});
      }
      auto matcher = build_text_matcher(c);
      ORVANE_TRY(matcher);
      // Files without this metadata key have no row here, so they do not pass a != condition
      // either. The key is pasted into the statement and comes from the field table in
      // lookup_where_field, not from the text the user typed.
      return per_library(context, "SELECT file_id, value FROM lib.file_metadata WHERE key = '" + field.source + "'",
                         [&](const LibraryInfo&, const std::string& value) { return text_matches(*matcher, value); });
    }
    case Class::Number: {
      auto test = build_value_test(c, field.number, context.services().now_seconds);
      ORVANE_TRY(test);
      switch (field.number) {
        case NumberMember::SizeBytes: return index_filters(context, {filter(WhereKind::FileSize, *test)});
        case NumberMember::ModifiedAt: return index_filters(context, {filter(WhereKind::ModifiedAt, *test)});
        case NumberMember::ScannedAt: return index_filters(context, {filter(WhereKind::ScannedAt, *test)});
        case NumberMember::SampleRate: return index_filters(context, {filter(WhereKind::SampleRate, *test)});
        case NumberMember::BitDepth: return index_filters(context, {filter(WhereKind::BitDepth, *test)});
        case NumberMember::Channels: return index_filters(context, {filter(WhereKind::Channels, *test)});
        case NumberMember::Length: return index_filters(context, {filter(WhereKind::Duration, *test)});
        case NumberMember::Rating: {
          // Stored ratings are 0 to 5; anything outside is read as the nearest end.
          return context.with_view([&](search_index::IndexView& view) {
            const auto& col = view.column_store.rating;
            std::vector<std::uint32_t> rows;
            // Checks the column's length as well as the row count, so a shorter column is not read
            // past its end. A stored 7 is tested as 5.
            for (std::uint32_t r = 0; r < view.column_store.row_count && r < col.size(); ++r)
              if (search_index::compare_op_eval(*test, std::min<std::int64_t>(col[r], 5))) rows.push_back(r);
            RowSet out;
            out.addMany(rows.size(), rows.data());
            // Drops rows that the column store still holds but the index does not count among its
            // rows.
            return out & view.trigram_index.all_rows;
          });
        }
        case NumberMember::BitRate: {
          ValueTest formats;
          formats.kind = CompareKind::In;
          // A bit rate is compared for these format codes alone, so the second filter removes
          // files of other formats even when their bit rate would pass. scratch_passes does the
          // same with compressed().
          formats.list = {2, 3, 4, 5, 6};
          return index_filters(context, {filter(WhereKind::BitRate, *test), filter(WhereKind::Format, formats)});
        }
      }
      return RowSet();
    }
    case Class::Format: {
      auto test = build_format_test(c);
      ORVANE_TRY(test);
      return index_filters(context, {filter(WhereKind::Format, *test)});
    }
    case Class::Flag: {
      auto v = bool_condition_value(c);
      ORVANE_TRY(v);
      if (field.flag == FlagMember::Loop) {
        WhereFilter f;
        f.kind = WhereKind::HasLoop;
        f.flag = *v ? 1 : 0;
        return index_filters(context, {f});
      }
      // The flags below need the full set of sounds, because a "false" answer is made of sounds
      // for which nothing is recorded.
      auto universe = context.universe_rows();
      ORVANE_TRY(universe);
      if (field.flag == FlagMember::Float) {
        return context.with_view([&](search_index::IndexView& view) {
          const auto& col = view.column_store.is_float;
          std::vector<std::uint32_t> rows;
          search_index::for_each_row(**universe, [&](std::uint32_t r) {
            // Rows beyond the end of the column pass neither float=true nor float=false.
            if (r < col.size() && (col[r] != 0) == *v) rows.push_back(r);
          });
          RowSet out;
          out.addMany(rows.size(), rows.data());
          return out;
        });
      }
      // Checked and played sounds are listed in the core database, and a sound may be listed there
      // more than once, hence DISTINCT.
      auto keys = read_core_keys(context.db(), std::string("SELECT DISTINCT library_id, file_id FROM ") +
                                                   (field.flag == FlagMember::Checked ? "check_entries" : "history_entries"));
      ORVANE_TRY(keys);
      auto rows = context.rows_of_keys(*keys);
      ORVANE_TRY(rows);
      // For false the listed sounds are taken away from the universe: with rows 1, 2, 3 and row 2
      // checked, checked=false gives 1 and 3.
      return *v ? *rows : **universe - *rows;
    }
  }
  return RowSet();
}

// Whether one scratch item passes; the tests were built (and checked) already.
Result<bool, CmdError> scratch_passes(const WhereField& field, const WhereCondition& c, const ScratchSound& item,
                                      std::int64_t now) {
  auto metadata = [&](const std::string& key) -> const std::string* {
    auto it = item.metadata.find(key);
    return it == item.metadata.end() ? nullptr : &it->second;
  };
  const std::string ext = extension_of(item.file_name);
  // Lower-cased first, as build_format_test does with the user's word, so "Kick.WAV" and
  // format=wav meet at the same code.
  const auto format = search_index::format_code_from_ext(lower_ascii(ext));
  switch (field.cls) {
    case Class::FileText: {
      // Scratch items are not tested by path or relative_path. They fail both fields whatever the
      // operator, != included.
      if (field.name != "name" && field.name != "ext") return false;
      auto m = build_text_matcher(c);
      ORVANE_TRY(m);
      return text_matches(*m, field.name == "name" ? item.file_name : ext);
    }
    case Class::LibraryText: {
      if (field.source == "uuid") return false;
      auto m = build_text_matcher(c);
      ORVANE_TRY(m);
      // Scratch items answer to the library name "Scratch", so library=scratch selects them and
      // library!=scratch leaves them out. They have no library uuid to compare.
      return text_matches(*m, "Scratch");
    }
    case Class::MetadataText: {
      auto value = metadata(field.source);
      // A missing key fails before the operator is looked at, which agrees with the library scan,
      // where such a file has no row.
      if (!value) return false;
      auto m = build_text_matcher(c);
      ORVANE_TRY(m);
      return text_matches(*m, *value);
    }
    case Class::Ucs: {
      auto value = metadata("ucs");
      if (!value) return false;
      return ucs_value_matches(c, *value);
    }
    case Class::Format: {
      auto test = build_format_test(c);
      ORVANE_TRY(test);
      // An unrecognized extension fails format!=wav as well as format=wav.
      return format != search_index::kUnknownFormat && search_index::compare_op_eval(*test, format);
    }
    case Class::Flag: {
      auto v = bool_condition_value(c);
      ORVANE_TRY(v);
      if (field.flag == FlagMember::Float) return item.is_float == *v;
      // Loop, checked and play history count as false for a scratch item, so loop=false passes and
      // loop=true does not.
      return !*v;
    }
    case Class::Number: {
      auto test = build_value_test(c, field.number, now);
      ORVANE_TRY(test);
      // Zero is treated as unknown, like a missing value, so an item with 0 channels does not pass
      // channels<2.
      auto positive = [](const std::optional<std::uint32_t>& x) -> std::optional<std::int64_t> {
        if (!x || *x == 0) return std::nullopt;
        return std::int64_t{*x};
      };
      std::optional<std::int64_t> value;
      switch (field.number) {
        case NumberMember::SizeBytes:
          if (item.size_bytes >= 0) value = item.size_bytes;
          break;
        case NumberMember::ModifiedAt: value = item.modified_at; break;
        case NumberMember::SampleRate: value = positive(item.sample_rate); break;
        case NumberMember::BitDepth: value = positive(item.bit_depth); break;
        case NumberMember::Channels: value = positive(item.channels); break;
        case NumberMember::BitRate:
          if (compressed(format)) value = positive(item.bit_rate);
          break;
        case NumberMember::Length:
          if (item.duration_ms && *item.duration_ms > 0) value = *item.duration_ms;
          break;
        // Scratch items count as unrated: rating<3 passes and rating>=1 does not.
        case NumberMember::Rating: value = 0; break;
        // A scratch item has no scan time, so value stays empty and the condition fails for any
        // operator.
        case NumberMember::ScannedAt: break;
      }
      return value && search_index::compare_op_eval(*test, *value);
    }
  }
  return false;
}

}  // namespace

Result<SoundSet, CmdError> eval_where_leaf(EvalContext& context, const WhereCondition& condition) {
  auto field = lookup_where_field(condition.field);
  ORVANE_TRY(field);
  // Every test is built before anything is read, so a refused operator or
  // value is reported even with no library at all.
  if (auto checked = check_where_condition(condition, context.services().now_seconds); !checked)
    return unexpected(checked.error());
  SoundSet out;
  auto rows = library_rows(context, *field, condition);
  ORVANE_TRY(rows);
  out.rows = std::move(*rows);
  auto items = context.scratch_items();
  ORVANE_TRY(items);
  // The check above has already refused bad operators and values, so the errors handled in this
  // loop are not expected to arise from the condition itself.
  for (const auto& item : **items) {
    auto passes = scratch_passes(*field, condition, item, context.services().now_seconds);
    ORVANE_TRY(passes);
    if (*passes) out.scratch.insert(item.id);
  }
  return out;
}

}  // namespace orvane::cli::queries
