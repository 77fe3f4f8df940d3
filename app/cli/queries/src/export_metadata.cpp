// export metadata.
#include "cli_queries/export_metadata.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "cli/output.h"
#include "cli_queries/export_dest.h"
#include "cli/sound_fields.h"
#include "cli_queries/sound_rows.h"
#include "cli_queries/time_texts.h"
#include "domain_export/export_guard.h"
#include "domain_export/output_naming.h"
#include "domain_export/pending_output.h"

namespace orvane::cli::queries {
namespace {

namespace ex = domain::export_files;
// Writes the metadata of the sounds a query selects to a new file as JSON, NDJSON, TSV or CSV. The
// command checks its options and the folder, evaluates the query under the shared gate, then loads
// the rows in batches and gives each to a MetadataText, which formats it and passes bytes to a
// sink in pieces. finish has to follow the last item, since it closes the JSON array and sends
// what is still buffered; only after that is the pending file published under its name. A dry run
// goes the same way with a sink that drops the bytes.
constexpr std::size_t kBatch = 1000;

std::string first_value(const FlagMap& flags, const char* name) {
  auto it = flags.find(name);
  return it == flags.end() || it->second.empty() ? std::string() : it->second.front();
}

// Null becomes an empty cell and a string loses its JSON quotes; numbers, booleans and lists keep
// their compact JSON form.
std::string cell_text(const SortedJson& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return v.get<std::string>();
  return dump_compact(v);
}

// The backslash is escaped along with the separators so that the cell can be read back: a tab
// becomes \t, while a backslash followed by the letter t becomes \\t.
std::string tsv_cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// A cell as the table format writes it; csv cells as every CSV of the command
// line has them, formulas defused.
std::string table_cell(MetadataFormat format, const SortedJson& value) {
  return format == MetadataFormat::Csv ? csv_cell(value) : tsv_cell(cell_text(value));
}

Result<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    auto n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A call interrupted by a signal before it wrote anything is made again with the same bytes.
      if (errno == EINTR) continue;
      return unexpected(std::error_code(errno, std::generic_category()));
    }
    // write may take fewer bytes than offered: if 5,000 of 8,192 are taken, the next pass offers
    // the remaining 3,192.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

namespace {
// UTF-8 lines gather up to about 1 MiB before each conversion to Shift_JIS, which bounds the
// memory they take without converting line by line.
constexpr std::size_t kConvertPiece = std::size_t{1} << 20;
// The writer's buffer: what is made goes to the sink once it holds this much.
constexpr std::size_t kWriteBuffer = 8192;
}  // namespace

// Only fills the buffers: the opening bracket or header reaches the sink with a later add or
// finish, so a write error cannot arise here. The order of `fields` is the order of the columns.
MetadataText::MetadataText(MetadataFormat format, std::string encoding, std::vector<std::string> fields, Sink sink)
    : format_(format), fields_(std::move(fields)), sink_(std::move(sink)) {
  switch (format_) {
    case MetadataFormat::Json:
      out_ = "[";
      return;
    case MetadataFormat::Ndjson:
      return;
    case MetadataFormat::Tsv:
    case MetadataFormat::Csv: {
      if (format_ == MetadataFormat::Csv) {
        sjis_ = encoding == "sjis";
        // A CSV for which neither encoding was named starts with the UTF-8 byte order mark, which
        // must precede the header line.
        if (!sjis_ && encoding != "utf8") out_ = "\xEF\xBB\xBF";
      }
      std::vector<std::string> header;
      header.reserve(fields_.size());
      for (const auto& f : fields_) header.push_back(table_cell(format_, SortedJson(f)));
      append_line(header);
      return;
    }
  }
}

// Under Shift_JIS the line waits in pending_ as UTF-8, otherwise it goes straight to out_. CSV
// lines end in CR LF, TSV lines in LF.
void MetadataText::append_line(const std::vector<std::string>& cells) {
  const bool csv = format_ == MetadataFormat::Csv;
  std::string& into = sjis_ ? pending_ : out_;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) into += csv ? "," : "\t";
    into += cells[i];
  }
  into += csv ? "\r\n" : "\n";
  if (sjis_ && pending_.size() >= kConvertPiece) convert_pending();
}

// Whole lines at a time: a line break is never part of a composed character,
// so the pieces convert to what the whole text would.
void MetadataText::convert_pending() {
  if (pending_.empty()) return;
  auto converted = to_shift_jis(pending_, replaced_);
  out_ += converted ? *converted : pending_;
  pending_.clear();
}

// Sends the buffer once it holds 8,192 bytes, or whatever it holds when `all` is set. The first
// failure is kept and returned by every later add and finish, because the sink may already have
// taken part of the buffer and sending it again would repeat those bytes.
Result<void, std::error_code> MetadataText::hand_on(bool all) {
  if (failed_) return unexpected(*failed_);
  if (out_.empty() || (!all && out_.size() < kWriteBuffer)) return {};
  if (auto sent = sink_(out_); !sent) {
    failed_ = sent.error();
    return sent;
  }
  out_.clear();
  return {};
}

Result<void, std::error_code> MetadataText::add(const SortedJson& item) {
  if (failed_) return unexpected(*failed_);
  switch (format_) {
    case MetadataFormat::Json:
      // The separator goes before an item, so the last one has no comma after it. With no items at
      // all the file is "[", a line break, "]" and a line break.
      out_ += count_ ? ",\n" : "\n";
      out_ += dump_compact(item);
      break;
    case MetadataFormat::Ndjson:
      out_ += dump_compact(item);
      out_ += '\n';
      break;
    case MetadataFormat::Tsv:
    case MetadataFormat::Csv: {
      std::vector<std::string> cells;
      cells.reserve(fields_.size());
      // A field the item lacks still gets an empty cell, which keeps the later cells under their
      // headers.
      for (const auto& f : fields_)
        cells.push_back(item.contains(f) ? table_cell(format_, item[f]) : std::string());
      append_line(cells);
      break;
    }
  }
  ++count_;
  return hand_on(false);
}

// Does the work of add from the item's text. In a table fields_ decides the columns and `keep`
// only limits the text that is scanned; in JSON and NDJSON `keep` alone decides which members are
// written.
Result<void, std::error_code> MetadataText::add_text(const ItemText& item, SlotMask keep) {
  if (failed_) return unexpected(*failed_);
  if (format_ == MetadataFormat::Tsv || format_ == MetadataFormat::Csv) {
    if (!row_text_) row_text_.emplace(format_ == MetadataFormat::Csv ? Format::Csv : Format::Tsv, fields_);
    item_text_.clear();
    item.append_to(item_text_, keep);
    std::string& into = sjis_ ? pending_ : out_;
    // Marks where this row begins, so that a row given up halfway can be cut off without touching
    // the lines before it.
    const std::size_t start = into.size();
    if (!row_text_->append(item_text_, into)) {
      // A text the scan cannot vouch for is read whole, as a listing reads it.
      into.resize(start);
      auto parsed = SortedJson::parse(item_text_, nullptr, false);
      if (parsed.is_discarded()) return unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
      // add counts the item and hands the buffer on itself, so nothing below may run for it as
      // well.
      return add(parsed);
    }
    into += format_ == MetadataFormat::Csv ? "\r\n" : "\n";
    if (sjis_ && pending_.size() >= kConvertPiece) convert_pending();
    ++count_;
    return hand_on(false);
  }
  if (format_ == MetadataFormat::Json) out_ += count_ ? ",\n" : "\n";
  item.append_to(out_, keep);
  if (format_ == MetadataFormat::Ndjson) out_ += '\n';
  ++count_;
  return hand_on(false);
}

Result<void, std::error_code> MetadataText::finish(bool& replaced) {
  if (failed_) return unexpected(*failed_);
  if (format_ == MetadataFormat::Json) out_ += "\n]\n";
  // Must come before the last hand_on: lines still short of a full piece would otherwise be
  // missing from the file.
  convert_pending();
  // Only ever raises the caller's flag; one that was already true stays true.
  replaced = replaced || replaced_;
  return hand_on(true);
}

Result<void, CmdError> export_metadata_command(const QueryEnvironment& env, const CmdRequest& request, QueryReply& reply) {
  auto query = build_sound_query(request.refs, request.flags);
  ORVANE_TRY(query);
  auto fields_it = request.flags.find("fields");
  auto fields = parse_fields_option(fields_it == request.flags.end() ? std::vector<std::string>{} : fields_it->second);
  ORVANE_TRY(fields);
  const std::string format_text = first_value(request.flags, "format");
  // Any other text, and a missing --format, gives CSV.
  const auto format = format_text == "json"     ? MetadataFormat::Json
                      : format_text == "ndjson" ? MetadataFormat::Ndjson
                      : format_text == "tsv"    ? MetadataFormat::Tsv
                                                : MetadataFormat::Csv;
  const std::string encoding = first_value(request.flags, "encoding");
  auto dest_option = parse_dest_option(request.flags, "export metadata");
  ORVANE_TRY(dest_option);
  const std::string dest = *dest_option;
  auto dry = request.flags.find("dry-run");
  // The flag alone and the value "true" both ask for a dry run; any other first value means a real
  // export.
  const bool dry_run = dry != request.flags.end() && (dry->second.empty() || dry->second.front() == "true");
  auto services = env.services();
  ORVANE_TRY(services);
  // What the export leaves out is judged as a change's: everything else is written.
  services->exporting = true;
  auto guard = ex::build_export_guard(*services->db, env.data_folders ? env.data_folders() : ex::data_folder_guard_paths());
  if (!guard) return unexpected(CmdError::make("internal", "internal error: " + guard.error()));
  // Checked before the query runs, so that a bad folder is refused without the cost of an
  // evaluation.
  if (auto checked = check_dest_folder(*guard, dest); !checked) return unexpected(export_dest_error(checked.error()));

  std::optional<SharedGateGuard> gate;
  // The gate is held for the evaluation only and released before the rows are loaded and written,
  // which can take long.
  if (env.gate) gate.emplace(env.gate->fair_gate());
  auto evaluation = evaluate_sound_query(*services, *query);
  ORVANE_TRY(evaluation);
  gate.reset();
  auto loader = SoundRowLoader::load(*services->db, services->scratch);
  ORVANE_TRY(loader);
  loader->keep_only(*fields);
  const auto& keys = evaluation->keys;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const char* ext = format == MetadataFormat::Json ? "json" : format == MetadataFormat::Ndjson ? "ndjson" : format == MetadataFormat::Tsv ? "tsv" : "csv";
  const std::string name = ex::safe_output_name("orvane-metadata-" + local_stamp_text(now) + "." + ext);
  const std::filesystem::path folder(dest);

  // The file is written as its rows are read, a batch at a time; a dry run
  // reads and makes the same bytes, only to count them.
  std::optional<ex::PendingOutput> file;
  if (!dry_run) {
    // The query may have taken a while, so the folder is checked once more right before a file is
    // made in it.
    if (auto checked = check_dest_folder(*guard, dest); !checked) return unexpected(export_dest_error(checked.error()));
    // Nameless in the folder until whole: a kill or a failure while writing leaves nothing there.
    auto made = ex::PendingOutput::create(*guard, folder, folder / ex::temp_output_name(name));
    if (!made) return unexpected(export_dest_error(made.error()));
    file.emplace(std::move(*made));
  }
  // The sink refers to `file` by reference, so `file` has to be declared before `text` and outlive
  // it.
  MetadataText text(format, encoding, *fields, [&](std::string_view bytes) -> Result<void, std::error_code> {
    if (!file) return {};
    return write_all(file->fd(), bytes);
  });
  // 2,500 keys make batches of 1,000, 1,000 and 500. Without keys the loop does not run, and the
  // file holds just its header or an empty array.
  for (std::size_t start = 0; start < keys.size(); start += kBatch) {
    SoundKeys batch(keys.begin() + static_cast<std::ptrdiff_t>(start),
                    keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), start + kBatch)));
    // Items are written from their text as they are read, as a listing
    // writes them: the same bytes, without a value per item.
    auto rows = loader->text_rows(batch);
    ORVANE_TRY(rows);
    for (const auto& row : *rows)
      if (auto wrote = text.add_text(row.fields, loader->wanted_slots()); !wrote)
        return unexpected(export_write_error(wrote.error()));
  }
  bool replaced = false;
  if (auto wrote = text.finish(replaced); !wrote) return unexpected(export_write_error(wrote.error()));
  const std::size_t count = text.count();
  std::vector<std::string> warnings = warnings_with_unmatched(*evaluation);
  if (replaced) push_unique_text(warnings, "some characters cannot be written in Shift_JIS and were replaced with '?'");
  for (auto& w : loader->take_warnings()) push_unique_text(warnings, std::move(w));
  for (auto& w : guard->notes) push_unique_text(warnings, std::move(w));

  std::filesystem::path written;
  if (dry_run) {
    // Finds the first free name as a preview and reserves nothing, so a later export may get
    // another one. A dangling link counts as taken, since symlink_status does not follow it.
    std::uint32_t n = 1;
    for (; n <= 9999; ++n) {
      std::error_code ec;
      written = folder / ex::numbered_output_name(name, n);
      if (!std::filesystem::exists(std::filesystem::symlink_status(written, ec))) break;
    }
    if (n > 9999) return unexpected(CmdError::make("internal", "internal error: could not write the file: no free name is left"));
  } else {
    // Called only after finish has sent every byte, so the name never appears on a half-written
    // file.
    auto published = file->publish(name, true);
    if (!published) {
      if (published.error().kind == ex::OutputPublishErrorKind::NameTaken)
        return unexpected(CmdError::make("internal", "internal error: could not write the file: no free name is left"));
      return unexpected(export_write_error(published.error().io));
    }
    written = *published;
  }
  SortedJson out{{"path", written.string()}, {"count", count}, {"dry_run", dry_run}};
  if (!warnings.empty()) out["warnings"] = warnings;
  return reply.single(out);
}

}  // namespace orvane::cli::queries
