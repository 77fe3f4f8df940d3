#pragma once
// Strict reading of JSON that comes from outside (front-end, command line, MCP,
// files): a key given twice in one object is an error, not "last one wins", and
// integer fields refuse numbers with a fraction or an exponent. Replies keep
// their members in the order written (ordered_json).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace orvane::json {

using Json = nlohmann::ordered_json;

// The deepest nesting parse_strict takes: far deeper than any document the
// program reads or writes, far shallower than what copying or writing a
// document (both recursive) can take.
inline constexpr std::size_t kMaxStrictNesting = 512;

// Parses `text`; the error names what was wrong ("duplicate key \"a\"", or the
// parser's message). Never throws: a number beyond a double's range, too deep a
// nesting or invalid UTF-8 are errors like any other.
Result<Json, std::string> parse_strict(std::string_view text);

// The parser's message `what` for a text it stopped reading in, made fit to
// answer a peer with: the token it quotes ("last read: '…'", or the number a
// number overflow names) may be a string of megabytes, so only its head is
// kept; and it ends where reading stopped, often
// after the first byte of a character, so `rest` (the text's bytes after that
// point) completes the character inside the quotes. Valid UTF-8 whatever the
// text held.
std::string parse_error_text(std::string_view what, std::string_view rest = {});

// Whether the arrays and objects of JSON text `text` nest more than `levels`
// deep (brackets inside strings do not count). A look at the bytes, without
// parsing and without recursion, so a line can be refused before anything
// that walks a document recursively (copying, comparing, writing) meets it.
bool nests_deeper_than(std::string_view text, std::size_t levels);
// What parse_strict says of a text nested deeper than kMaxStrictNesting.
std::string too_deep_text();

// The largest JSON document the program reads from a file unless a reader
// says otherwise: far above any it writes, far below what would strain memory.
inline constexpr std::uint64_t kMaxJsonFileBytes = std::uint64_t{16} << 20;

// Reads the file at `path` and parses it strictly. A missing file, anything
// but a regular file in its place (folder, FIFO, device), a file over
// `max_bytes` or a read error is an error value too. Blocks on disk I/O.
Result<Json, std::string> read_strict_file(const std::filesystem::path& path,
                                           std::uint64_t max_bytes = kMaxJsonFileBytes);

// Typed reads of one value; the error says why the value does not fit.
Result<std::string, std::string> as_string(const Json& value);
Result<bool, std::string> as_bool(const Json& value);
Result<std::int64_t, std::string> as_i64(const Json& value);
Result<std::uint64_t, std::string> as_u64(const Json& value);
Result<std::uint32_t, std::string> as_u32(const Json& value);
Result<double, std::string> as_f64(const Json& value);

}  // namespace orvane::json
