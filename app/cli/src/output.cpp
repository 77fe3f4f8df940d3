// List output: formats, tables, encodings and the escaping standard output.
#include "cli/output.h"

#include <fcntl.h>
#include <poll.h>
#include <unicode/normalizer2.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/library_uuid.h"
#include "cli/cli_inputs.h"
#include "cli/sound_fields.h"
#include "item_frame_scan.h"
#include "sorted_json.h"
#include "platform/standard_streams.h"
#include "text_lines.h"

namespace orvane::cli {
namespace {

std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

void append_u16_escape(std::string& out, unsigned unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFFu);
  out += buf;
}

// Writes go out in pieces of 64 KiB: one system call per item would cost more
// than the item on a long list.
class FdOutput final : public ByteOutput {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  Result<void, std::string> write(std::string_view bytes) override {
    open();
    if (!usable_) return unexpected(std::string(kUnopened));
    if (raw_) buffer_.append(bytes);
    else escaper_.feed_into(bytes, buffer_);
    if (buffer_.size() < kPiece) return {};
    return write_buffer();
  }
  Result<void, std::string> flush() override {
    open();
    if (!usable_) return unexpected(std::string(kUnopened));
    if (!raw_) buffer_ += escaper_.finish();
    return write_buffer();
  }
  void force_raw() override { force_raw_ = true; }
  std::optional<std::string> unwritable() override {
    open();
    if (!usable_) return std::string(kUnopened);
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) return std::string(std::strerror(EPIPE));
    return std::nullopt;
  }

 private:
  static constexpr std::size_t kPiece = 65536;
  static constexpr std::string_view kUnopened = "the output could not be opened";
  // A descriptor that is not open (orvane … >&-) is no output at all: said
  // so once at the first write rather than as a bad descriptor. The process
  // entry put /dev/null there, so that no socket took the number.
  void open() {
    if (opened_) return;
    opened_ = true;
    usable_ = ::fcntl(fd_, F_GETFL) != -1 && !platform::standard_stream_was_closed(fd_);
    raw_ = force_raw_ || ::isatty(fd_) == 1;
  }
  // Emptied, not freed: the next piece is gathered in the same room.
  Result<void, std::string> write_buffer() {
    auto written = write_fd(buffer_);
    buffer_.clear();
    return written;
  }
  Result<void, std::string> write_fd(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return unexpected(std::string(std::strerror(errno)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }
  int fd_;
  bool opened_ = false, usable_ = true, raw_ = false, force_raw_ = false;
  std::string buffer_;
  AsciiJsonEscaper escaper_;
};

using CellKind = ItemMember::Kind;

// A value as a cell takes it: its text, nothing for null, else its compact
// JSON (held in `room`).
std::pair<CellKind, std::string_view> cell_of(const SortedJson& cell, std::string& room) {
  if (cell.is_string()) return {CellKind::Text, cell.get_ref<const std::string&>()};
  if (cell.is_null()) return {CellKind::Null, {}};
  room = dump_compact(cell);
  return {CellKind::Json, room};
}

// A cell a spreadsheet would run as a formula (metadata comes from files
// anyone can write) is prefixed with an apostrophe.
bool looks_like_formula(CellKind kind, std::string_view text) {
  return kind == CellKind::Text && !text.empty() &&
         (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
}

void append_tsv_cell(std::string& line, CellKind kind, std::string_view text) {
  if (kind != CellKind::Null) append_escaped_controls(line, text);
}

void append_csv_cell(std::string& line, CellKind kind, std::string_view text) {
  if (kind == CellKind::Null) return;
  const bool defused = looks_like_formula(kind, text);
  const bool quoted = std::any_of(text.begin(), text.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
  if (quoted) line += '"';
  if (defused) line += '\'';
  if (!quoted) {
    line.append(text);
    return;
  }
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    line.append(text.data() + run, i + 1 - run);
    line += '"';
    run = i + 1;
  }
  line.append(text.data() + run, text.size() - run);
  line += '"';
}

void append_cell(std::string& line, Format format, CellKind kind, std::string_view text) {
  if (format == Format::Csv) append_csv_cell(line, kind, text);
  else append_tsv_cell(line, kind, text);
}

struct ReplaceFlag {
  bool* replaced;
};

void substitute_and_note(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                         UChar32 code_point, UConverterCallbackReason reason, UErrorCode* error) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    *static_cast<const ReplaceFlag*>(context)->replaced = true;
  }
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, code_point, reason, error);
}

Format format_of(const FlagMap& flags) {
  auto it = flags.find("format");
  if (it == flags.end() || it->second.empty()) return Format::Json;
  const auto& v = it->second.front();
  if (v == "ndjson") return Format::Ndjson;
  if (v == "paths") return Format::Paths;
  if (v == "ids") return Format::Ids;
  if (v == "tsv") return Format::Tsv;
  if (v == "csv") return Format::Csv;
  return Format::Json;
}

// The byte-order mark is what lets a spreadsheet open a CSV file as UTF-8; a
// TSV stream goes to programs, which take the mark for part of the first
// column's name, so it carries one only when asked for.
Encoding encoding_of(const FlagMap& flags, Format format) {
  auto it = flags.find("encoding");
  if (it == flags.end() || it->second.empty()) return format == Format::Csv ? Encoding::Utf8Bom : Encoding::Utf8;
  if (it->second.front() == "utf8") return Encoding::Utf8;
  if (it->second.front() == "sjis") return Encoding::Sjis;
  return Encoding::Utf8Bom;
}

void merge_rest(SortedJson& into, const SortedJson& rest) {
  if (!rest.is_object()) return;
  for (auto it = rest.begin(); it != rest.end(); ++it)
    if (!into.contains(it.key())) into[it.key()] = it.value();
}

}  // namespace

std::string csv_cell(const SortedJson& cell) {
  std::string room, text;
  const auto [kind, value] = cell_of(cell, room);
  append_csv_cell(text, kind, value);
  return text;
}

namespace {

// The member a paths line prints: a command that writes files into its
// --dest folder names each file it wrote `dest` (the export of files, clips
// and library bundles); every other item's path is its `path`.
const char* paths_member(const ParsedCommand& command) {
  const bool writes_files = command.spec && std::any_of(command.spec->options.begin(), command.spec->options.end(),
                                                        [](const OptionSpec& o) { return o.name == "dest"; });
  return writes_files ? "dest" : "path";
}

// A listing that holds two kinds of node, each numbered on its own: an id
// line of the kind the listing is not named after is the typed reference a
// later command reads it as, never a bare number that names the other kind.
struct TypedIdKind {
  std::string_view words, kind, prefix;
};
constexpr TypedIdKind kTypedIds[] = {
    {"get collections", "folder", "colfolder:#"},
    {"get libraries", "folder", "libfolder:#"},
};

bool has_typed_ids(const ParsedCommand& command) {
  if (!command.spec || format_of(command.client_flags) != Format::Ids) return false;
  const std::string words = command.spec->words();
  return std::any_of(std::begin(kTypedIds), std::end(kTypedIds), [&](const TypedIdKind& t) { return t.words == words; });
}

}  // namespace

std::optional<std::string_view> line_member(const ParsedCommand& command) {
  switch (format_of(command.client_flags)) {
    case Format::Paths: return paths_member(command);
    case Format::Ids: return "id";
    default: return std::nullopt;
  }
}

std::optional<std::string_view> printed_member(const ParsedCommand& command) {
  // The typed lines need each item's kind, so those items come whole.
  if (has_typed_ids(command)) return std::nullopt;
  return line_member(command);
}

bool takes_whole_items(const ParsedCommand& command) {
  const Format format = format_of(command.client_flags);
  return format == Format::Json || format == Format::Ndjson || format == Format::Tsv || format == Format::Csv ||
         has_typed_ids(command);
}

bool is_line_format(const ParsedCommand& command) { return format_of(command.client_flags) >= Format::Paths; }

std::unique_ptr<ByteOutput> make_stdout(int fd) { return std::make_unique<FdOutput>(fd); }

std::string AsciiJsonEscaper::feed(std::string_view bytes) {
  std::string out;
  feed_into(bytes, out);
  return out;
}

void AsciiJsonEscaper::feed_into(std::string_view bytes, std::string& out) {
  std::string joined;
  std::string_view text = bytes;
  if (!held_.empty()) {
    joined = std::exchange(held_, {});
    joined.append(bytes);
    text = joined;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII, nearly all of a listing, goes on a run at a time.
    std::size_t run = i;
    while (run < text.size() && static_cast<unsigned char>(text[run]) < 0x80) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = utf8_length(lead);
    if (n <= 1) {  // not UTF-8: passed on as it is
      out += text[i++];
      continue;
    }
    if (i + n > text.size()) {  // incomplete: wait for the rest
      held_.assign(text.substr(i));
      return;
    }
    bool valid = true;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) valid = false;
    if (!valid) {
      out += text[i++];
      continue;
    }
    std::uint32_t cp = lead & (0xFF >> (n + 1));
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      append_u16_escape(out, 0xD800 + (cp >> 10));
      append_u16_escape(out, 0xDC00 + (cp & 0x3FF));
    } else {
      append_u16_escape(out, cp);
    }
    i += n;
  }
}

std::string AsciiJsonEscaper::finish() { return std::exchange(held_, {}); }

Result<std::string, std::string> to_shift_jis(std::string_view utf8, bool& replaced) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return unexpected(std::string("could not convert the text to Shift_JIS"));
  icu::UnicodeString text = nfc->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))), status);
  if (U_FAILURE(status)) return unexpected(std::string("could not convert the text to Shift_JIS"));
  // The forms code page 932 holds for characters that look the same.
  static const std::pair<UChar, UChar> kWindowsForms[] = {{0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00AC, 0xFFE2},
                                                           {0x2014, 0x2015}, {0x2016, 0x2225}, {0x2212, 0xFF0D},
                                                           {0x301C, 0xFF5E}};
  for (const auto& [from, to] : kWindowsForms) text.findAndReplace(icu::UnicodeString(from), icu::UnicodeString(to));
  if (text.length() > 2147483647) return unexpected(std::string("text is too long"));
  UConverter* cnv = ucnv_open("windows-31j", &status);
  if (U_FAILURE(status)) return unexpected(std::string("could not convert the text to Shift_JIS"));
  ucnv_setFallback(cnv, false);  // no best-fit look-alikes
  ucnv_setSubstChars(cnv, "?", 1, &status);
  ReplaceFlag flag{&replaced};
  ucnv_setFromUCallBack(cnv, substitute_and_note, &flag, nullptr, nullptr, &status);
  std::string out(static_cast<std::size_t>(text.length()) * 2 + 16, '\0');
  int32_t n = ucnv_fromUChars(cnv, out.data(), static_cast<int32_t>(out.size()), text.getBuffer(), text.length(), &status);
  ucnv_close(cnv);
  if (U_FAILURE(status)) return unexpected(std::string("could not convert the text to Shift_JIS"));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

ListOutput::ListOutput(const ParsedCommand& command, ByteOutput& out) : out_(out) {
  format_ = format_of(command.client_flags);
  paths_member_ = paths_member(command);
  if (has_typed_ids(command)) {
    const std::string words = command.spec->words();
    for (const auto& t : kTypedIds)
      if (t.words == words) typed_ids_.emplace_back(t.kind, t.prefix);
  }
  encoding_ = encoding_of(command.client_flags, format_);
  const OptionSpec* own_fields = nullptr;
  for (const auto& o : command.spec->options)
    if (o.name == "fields" && !o.client_side) own_fields = &o;
  if (own_fields) {
    // A sound listing's columns are its fields in their fixed order: the
    // defaults, the whole catalogue for "all", else as named. A list the
    // program refuses has no rows, so no columns are needed for it.
    auto it = command.flags.find("fields");
    auto fields = parse_fields_option(it == command.flags.end() ? std::vector<std::string>{} : it->second);
    if (fields) columns_ = std::move(*fields);
  } else if (auto it = command.client_flags.find("fields"); it != command.client_flags.end() && !it->second.empty()) {
    columns_ = it->second;
  }
  // The global --fields takes comma-separated names as well as repeated
  // flags (as the program reads a command's own); "all" leaves the columns to
  // the items.
  if (columns_ && !own_fields) {
    std::vector<std::string> names;
    for (const auto& value : *columns_)
      for (std::size_t start = 0;;) {
        auto comma = value.find(',', start);
        std::string name = trim_white(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    if (std::find(names.begin(), names.end(), "all") != names.end()) columns_.reset();
    else columns_ = std::move(names);
  }
  // A sound listing given file paths shows which input each row answers.
  if (own_fields && columns_) {
    for (const auto& ref : command.refs) {
      if (ref.empty() || ref == "-" || ref.front() == '@' || is_reference_scheme(ref)) continue;
      if (!split_sound_id(ref)) {
        columns_->push_back("input");
        columns_->push_back("match");
        break;
      }
    }
  }
  if (format_ >= Format::Paths) out_.force_raw();
}

ListOutput::~ListOutput() = default;

Result<void, std::string> ListOutput::write_row(const std::vector<SortedJson>& cells, bool header) {
  line_.clear();
  std::string room;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) line_ += format_ == Format::Csv ? ',' : '\t';
    const auto [kind, text] = cell_of(cells[i], room);
    append_cell(line_, format_, kind, text);
  }
  return write_line(header);
}

Result<void, std::string> ListOutput::write_line(bool header) {
  line_ += format_ == Format::Csv ? "\r\n" : "\n";
  switch (encoding_) {
    case Encoding::Utf8Bom:
      if (header) line_.insert(0, "\xEF\xBB\xBF");
      return out_.write(line_);
    case Encoding::Utf8:
      return out_.write(line_);
    case Encoding::Sjis: {
      auto bytes = to_shift_jis(line_, replaced_);
      ORVANE_TRY(bytes);
      return out_.write(*bytes);
    }
  }
  return {};
}

namespace {

bool is_one_true_line(std::string_view text) {
  constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
  // One pass per byte looked for: find_first_of would ask memchr once per byte of the text.
  if (text.empty()) return true;
  return std::memchr(text.data(), '\n', text.size()) == nullptr && std::memchr(text.data(), '\r', text.size()) == nullptr &&
         text.find(kReplacement) == std::string_view::npos;
}

}  // namespace

Result<void, std::string> ListOutput::add(const SortedJson& item) {
  const bool first = rows_ == 0;
  ++rows_;
  switch (format_) {
    case Format::Json:
      gather(dump_compact(item));
      return {};
    case Format::Ndjson:
      return out_.write(dump_compact(item) + "\n");
    case Format::Paths:
    case Format::Ids: {
      const char* key = format_ == Format::Paths ? paths_member_ : "id";
      if (!item.is_object() || !item.contains(key) || item[key].is_null()) {
        ++skipped_;
        return {};
      }
      const auto& v = item[key];
      std::string text = v.is_string() ? v.get<std::string>() : dump_compact(v);
      if (format_ == Format::Ids && item.contains("kind") && item["kind"].is_string())
        for (const auto& [kind, prefix] : typed_ids_)
          if (item["kind"].get<std::string>() == kind) text.insert(0, prefix);
      return write_member_line(text);
    }
    case Format::Tsv:
    case Format::Csv: {
      if (!columns_) {
        // Items of one list may differ (a folder beside a library): the
        // columns are every member of the items held, so no row loses one.
        held_.push_back(item);
        if (held_.size() < kHeldForColumns) return {};
        return write_held_rows();
      }
      if (first) {
        std::vector<SortedJson> header(columns_->begin(), columns_->end());
        if (auto w = write_row(header, true); !w) return w;
      }
      return write_cells(item);
    }
  }
  return {};
}

Result<void, std::string> ListOutput::write_cells(const SortedJson& item) {
  std::vector<SortedJson> cells;
  for (const auto& c : *columns_) {
    if (!item.is_object()) cells.push_back(item);
    else cells.push_back(item.contains(c) ? item[c] : SortedJson(nullptr));
  }
  return write_row(cells, false);
}

Result<void, std::string> ListOutput::write_held_rows() {
  if (columns_ || held_.empty()) return {};
  std::vector<std::string> names;
  for (const auto& item : held_) {
    if (!item.is_object()) {
      if (std::find(names.begin(), names.end(), "value") == names.end()) names.push_back("value");
      continue;
    }
    for (auto it = item.begin(); it != item.end(); ++it)
      if (std::find(names.begin(), names.end(), it.key()) == names.end()) names.push_back(it.key());
  }
  std::sort(names.begin(), names.end());
  columns_ = names;
  std::vector<SortedJson> header(names.begin(), names.end());
  if (auto w = write_row(header, true); !w) return w;
  for (const auto& item : std::exchange(held_, {}))
    if (auto w = write_cells(item); !w) return w;
  return {};
}

Result<void, std::string> ListOutput::flush_lines() {
  if (format_ == Format::Json) return {};
  return out_.flush();
}

Result<void, std::string> ListOutput::add_item_text(std::string_view compact) {
  if (format_ == Format::Tsv || format_ == Format::Csv) return add_table_text(compact);
  // An id line that needs the item's kind (a listing's typed ids).
  if (format_ == Format::Paths || format_ == Format::Ids) {
    auto item = SortedJson::parse(compact, nullptr, false);
    if (item.is_discarded()) return unexpected(std::string("a listed item is not JSON"));
    return add(item);
  }
  ++rows_;
  if (format_ == Format::Json) {
    gather(compact);
    return {};
  }
  if (auto w = out_.write(compact); !w) return w;
  return out_.write("\n");
}

TableRowText::TableRowText(Format format, std::vector<std::string> columns)
    : format_(format), columns_(std::move(columns)), member_at_(columns_.size(), 0) {}

TableRowText::~TableRowText() = default;

bool TableRowText::append(std::string_view compact, std::string& line) {
  if (!scan_item_members(compact, members_, member_texts_)) return false;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (c) line += format_ == Format::Csv ? ',' : '\t';
    const std::string& column = columns_[c];
    std::size_t at = member_at_[c];
    // The items of one list have the same members, so where a column was found
    // in the last item is nearly always where it is in this one.
    if (at >= members_.size() || members_[at].key != column) {
      // The members rise by key.
      auto found = std::lower_bound(members_.begin(), members_.end(), column,
                                    [](const ItemMember& m, const std::string& key) { return m.key < key; });
      at = static_cast<std::size_t>(found - members_.begin());
      if (found == members_.end() || found->key != column) continue;  // missing: an empty cell
      member_at_[c] = at;
    }
    append_cell(line, format_, members_[at].kind, members_[at].value);
  }
  return true;
}

// A row's cells straight from the item's text; the item is built only while
// the columns are still being chosen, or where the scan cannot vouch for it.
Result<void, std::string> ListOutput::add_table_text(std::string_view compact) {
  if (columns_ && !row_text_) row_text_ = std::make_unique<TableRowText>(format_, *columns_);
  line_.clear();
  if (!columns_ || !row_text_->append(compact, line_)) {
    auto parsed = json::parse_strict(compact);
    if (!parsed) return unexpected("an item of the list is not JSON (" + parsed.error() + ")");
    return add(to_sorted(*parsed));
  }
  if (rows_++ == 0) {
    const std::string row = std::exchange(line_, {});
    std::vector<SortedJson> header(columns_->begin(), columns_->end());
    if (auto w = write_row(header, true); !w) return w;
    line_ = row;
  }
  return write_line(false);
}

Result<void, std::string> ListOutput::add_member_text(std::optional<std::string_view> text) {
  ++rows_;
  if (!text) {
    ++skipped_;
    return {};
  }
  return write_member_line(*text);
}

Result<void, std::string> ListOutput::write_member_line(std::string_view text) {
  // One path per line, and each line a true path: a name with a line break
  // would read as two paths, and U+FFFD stands for bytes that were not
  // UTF-8, so the printed name would not exist.
  if (format_ == Format::Paths && !is_one_true_line(text)) {
    ++unwritable_;
    return {};
  }
  if (auto w = out_.write(text); !w) return w;
  return out_.write("\n");
}

void ListOutput::gather(std::string_view compact) {
  const bool first = gathered_.empty();
  if (first || gathered_.back().size() + compact.size() + 1 > kGatherPiece) {
    gathered_.emplace_back();
    gathered_.back().reserve(std::max(kGatherPiece, compact.size() + 1));
  }
  if (!first) gathered_.back() += ',';
  gathered_.back().append(compact);
}

// Byte for byte what dump_compact writes for the object holding the items.
Result<void, std::string> ListOutput::write_with_items(const SortedJson& object) {
  std::string text = "{";
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it != object.begin()) text += ',';
    text += dump_compact(SortedJson(it.key()));
    text += ':';
    if (it.key() != "items") {
      text += dump_compact(it.value());
      continue;
    }
    text += '[';
    if (auto w = out_.write(text); !w) return w;
    for (auto& piece : gathered_) {
      if (auto w = out_.write(piece); !w) return w;
      std::string().swap(piece);
    }
    gathered_.clear();
    text = "]";
  }
  text += '}';
  return out_.write(text);
}

Result<void, std::string> ListOutput::preset_header_if_empty() {
  if (auto held = write_held_rows(); !held) return held;
  if ((format_ == Format::Tsv || format_ == Format::Csv) && rows_ == 0 && columns_ && !columns_->empty()) {
    std::vector<SortedJson> header(columns_->begin(), columns_->end());
    return write_row(header, true);
  }
  return {};
}

std::vector<std::string> ListOutput::warnings() const {
  std::vector<std::string> w;
  if (skipped_ > 0) w.push_back(std::to_string(skipped_) + " items had no value for this format and were skipped");
  if (unwritable_ > 0)
    w.push_back(std::to_string(unwritable_) +
                " paths hold a line break or bytes that are not UTF-8, cannot be written one per line and were skipped; "
                "--format ndjson lists them");
  if (replaced_) w.push_back("some characters cannot be written in Shift_JIS and were replaced with '?'");
  return w;
}

namespace {

// The reply's own warnings and the references that matched nothing are
// members of the json and ndjson ends; a line format has no end to carry
// them, so they are said on standard error, or a run that did nothing would
// look like one that found nothing to do.
std::vector<std::string> reply_notes(const SortedJson& rest) {
  std::vector<std::string> out;
  if (!rest.is_object()) return out;
  if (auto w = rest.find("warnings"); w != rest.end() && w->is_array()) {
    for (const auto& text : *w) {
      if (text.is_string()) out.push_back(text.get<std::string>());
    }
  }
  if (auto u = rest.find("unmatched"); u != rest.end()) {
    const std::size_t n = u->is_array()             ? u->size()
                          : u->is_number_unsigned() ? u->get<std::size_t>()
                                                    : 0;
    if (n == 1) out.push_back("1 reference matched no sound; --format ndjson lists it");
    if (n > 1) out.push_back(std::to_string(n) + " references matched no sound; --format ndjson lists them");
  }
  return out;
}

}  // namespace

CliOutcome ListOutput::finish(const SortedJson& rest) {
  Result<void, std::string> written;
  if (format_ == Format::Json) {
    SortedJson o = {{"api_version", 1}, {"ok", true}, {"items", SortedJson::array()}, {"count", rows_}};
    merge_rest(o, rest);
    written = write_with_items(o);
    if (written) written = out_.write("\n");
  } else if (format_ == Format::Ndjson) {
    SortedJson o = {{"end", true}, {"count", rows_}};
    merge_rest(o, rest);
    written = out_.write(dump_compact(o) + "\n");
  } else {
    written = preset_header_if_empty();
  }
  if (written) written = out_.flush();
  if (!written) return fail_write(written.error());
  CliOutcome outcome{warnings(), 0};
  if (format_ >= Format::Paths) {
    for (auto& note : reply_notes(rest)) outcome.messages.push_back(std::move(note));
  }
  if (format_ >= Format::Paths && rest.is_object() && rest.contains("next_cursor") && rest["next_cursor"].is_string())
    outcome.messages.push_back("more items are available; continue with: --cursor " + rest["next_cursor"].get<std::string>());
  for (auto& l : lines_) outcome.messages.push_back(l);
  if (!lines_.empty()) outcome.exit_status = 4;
  gathered_.clear();
  return outcome;
}

CliOutcome ListOutput::finish_with_error(const CmdError& error, const SortedJson& rest) {
  Result<void, std::string> written;
  if (format_ == Format::Json) {
    // reply_frame_with's members in its order, the result written in place.
    SortedJson result = {{"items", SortedJson::array()}, {"count", rows_}};
    merge_rest(result, rest);
    written = out_.write("{\"api_version\":1,\"error\":" + dump_compact(cmd_error_json(error)) + ",\"ok\":false,\"result\":");
    if (written) written = write_with_items(result);
    if (written) written = out_.write("}\n");
  } else if (format_ == Format::Ndjson) {
    SortedJson o = {{"error", cmd_error_json(error)}, {"count", rows_}};
    merge_rest(o, rest);
    written = out_.write(dump_compact(o) + "\n");
  } else {
    written = preset_header_if_empty();
  }
  if (written) written = out_.flush();
  CliOutcome outcome{warnings(), exit_code_for(error.code)};
  if (format_ >= Format::Paths) {
    for (auto& note : reply_notes(rest)) outcome.messages.push_back(std::move(note));
  }
  if (!written) outcome.messages.push_back("could not write the output: " + written.error());
  for (auto& l : error_lines(error)) outcome.messages.push_back(l);
  gathered_.clear();
  return outcome;
}

CliOutcome ListOutput::fail(const CmdError& error) {
  Result<void, std::string> written;
  if (format_ == Format::Json) {
    written = out_.write(error_reply_frame(error));
  } else if (format_ == Format::Ndjson) {
    written = out_.write(error_end_frame(error));
  } else {
    written = write_held_rows();  // the rows received stay printed, as streamed ones do
  }
  if (written) written = out_.flush();
  CliOutcome outcome{warnings(), exit_code_for(error.code)};
  if (!written) outcome.messages.push_back("could not write the output: " + written.error());
  for (auto& l : error_lines(error)) outcome.messages.push_back(l);
  outcome.messages.push_back(std::to_string(rows_) + " items were received before the error");
  gathered_.clear();
  return outcome;
}

CliOutcome ListOutput::fail_write(const std::string& io_error) {
  CliOutcome outcome{warnings(), 5};
  outcome.messages.push_back("could not write the output: " + io_error);
  return outcome;
}

}  // namespace orvane::cli
