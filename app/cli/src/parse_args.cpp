// Parsing a command line against the command table.
#include "cli/parse_args.h"

#include <algorithm>
#include <cstdlib>

#include <unicode/unistr.h>

#include "cli/cli_inputs.h"
#include "cli/output.h"
#include "command_docs.h"

namespace orvane::cli {
namespace {

// A bare "--" counts too: it gives an option with an empty name and is looked up like any other,
// so it does not end the options. A single "-" does not count and stays a reference.
bool is_option_word(std::string_view a) { return a.size() >= 2 && a.substr(0, 2) == "--"; }

// Distances are counted in whole characters, so a letter of several bytes costs one edit, not one
// for each byte. Bytes that are not UTF-8 come through as U+FFFD.
std::u32string code_points(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  std::u32string out;
  // Stepping by moveIndex32 takes a surrogate pair as one character; a plain ++i would visit its
  // second half again.
  for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1)) out.push_back(static_cast<char32_t>(u.char32At(i)));
  return out;
}

// Edit distance with insert, delete and replace at cost 1 each, kept in a single row. A swap of
// neighbours costs 2: "sohw" to "show" is 2, "updte" to "update" is 1.
std::size_t levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  // Row zero: reaching the first j characters of b from nothing takes j inserts. With an empty b
  // the loops leave the length of a in row[0].
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // `diag` holds the previous row's value one column to the left, which row[j - 1] no longer has
    // once it is overwritten; `up` saves the next one before row[j] changes.
    std::size_t diag = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return row[b.size()];
}

// Nearly all refusals of the parser go through here and share the code badArgs; a column that does
// not exist is the exception, with a code of its own.
CmdError bad(std::string message, std::optional<std::string> hint = std::nullopt) {
  CmdError e = CmdError::make("badArgs", std::move(message));
  e.hint = std::move(hint);
  return e;
}

std::string target_hint(std::string_view verb) {
  // The list of targets is shown only with unreleased commands switched on; otherwise the hint
  // points at the general help and names none of them.
  if (!show_unreleased()) return "run: orvane --help";
  std::string joined;
  for (auto t : verb_targets(verb)) joined += (joined.empty() ? "" : ", ") + std::string(t);
  return std::string(verb) + " takes one of: " + joined;
}

CmdError unknown_verb(const std::string& word) {
  // This word is answered before any suggestion is looked for, so it is never taken for a misspelt
  // verb.
  if (word == "api")
    return bad("orvane api was removed",
               show_unreleased() ? "sending to a DAW now goes through the DAW extension; run: orvane help"
                                 : "run: orvane --help");
  std::string hint = "run: orvane help";
  if (show_unreleased())
    if (auto near = suggest_verb(word)) hint = "did you mean '" + std::string(*near) + "'? run: orvane help";
  return bad("unknown command: " + word, hint);
}

// The hint names the options as they are typed: options name and color would read "--name,
// --color" after the command's words.
std::string own_options_hint(const CommandSpec& spec) {
  const std::string words = spec.words();
  if (spec.options.empty()) return words + " takes no options (see: orvane " + words + " --help)";
  std::string joined;
  for (const auto& o : spec.options) joined += (joined.empty() ? "--" : ", --") + std::string(o.name);
  return words + " takes: " + joined;
}

// The tree listings print their items' own fields in tsv and csv: a column
// named after nothing would print blank, so it is refused as the sound
// listings refuse one.
std::optional<CmdError> unknown_listing_column(const ParsedCommand& parsed) {
  static constexpr std::string_view kListings[] = {"get libraries", "get library-sets", "get tags", "get collections", "get ucs"};
  const std::string words = parsed.spec->words();
  if (std::find(std::begin(kListings), std::end(kListings), words) == std::end(kListings)) return std::nullopt;
  auto given = parsed.client_flags.find("fields");
  // Only the client's own --fields is found here. A command that declares the option as its own
  // has it in `flags`, and its names are not checked by this function.
  if (given == parsed.client_flags.end()) return std::nullopt;
  const auto fields = result_fields(words);
  std::string known;
  for (const auto& f : fields) known += (known.empty() ? "" : ", ") + f.name;
  // The flag can be repeated and each value can hold several names, split as ListOutput splits
  // them: "name, kind" gives "name" and "kind". The check does not depend on the format, so a
  // wrong name is refused with json too.
  for (const auto& value : given->second)
    for (std::size_t start = 0;;) {
      const auto comma = value.find(',', start);
      std::string name = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // For a piece of blanks alone, the first erase empties it, and the second then starts at
      // npos + 1, which is 0, and has nothing to remove. Empty pieces, as in "name,,kind", are
      // passed over below.
      name.erase(0, name.find_first_not_of(" \t"));
      name.erase(name.find_last_not_of(" \t") + 1);
      const bool listed = std::any_of(fields.begin(), fields.end(), [&](const ResultField& f) { return f.name == name; });
      if (!name.empty() && name != "all" && !listed)
        return CmdError::make("fieldNotAllowed", "--fields: " + name + " is not a field you can use")
            .with_hint("the fields of " + words + ": " + known);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  return std::nullopt;
}

// A list whose items have no path (or id) would print nothing at all with
// --format paths (or ids): refused, naming what the items do have.
std::optional<CmdError> line_format_without_member(const ParsedCommand& parsed) {
  if (parsed.spec->reply != ReplyKind::Items) return std::nullopt;
  // line_member is also what picks the printed member for the output, so the check and the
  // printing agree: `id` for ids, and `dest` or `path` for paths. Other formats give nothing and
  // pass.
  const auto member = line_member(parsed);
  if (!member) return std::nullopt;
  const std::string words = parsed.spec->words();
  const auto fields = result_fields(words);
  // An empty field list means nothing is known about the items, so the command goes through rather
  // than being refused on a guess.
  if (fields.empty() || std::any_of(fields.begin(), fields.end(), [&](const ResultField& f) { return f.name == *member; }))
    return std::nullopt;
  std::string known;
  // Joined without blanks, unlike the list for reading above, so that the hint can be pasted into
  // a shell as one --fields argument.
  for (const auto& f : fields) known += (known.empty() ? "" : ",") + f.name;
  const std::string format = *member == "id" ? "ids" : "paths";
  return CmdError::make("badArgs", "the items of " + words + " have no " + std::string(*member) + ", so --format " + format +
                                       " would print nothing")
      .with_hint("use --format tsv --fields " + known + ", or --format ndjson");
}

// The commands' own words for a wrong number of references, where they have
// them: the count is checked here first, so it answers in those words. Show
// sound and show similar answer with the general words, as the parser's own
// rules give them for a path command.
std::optional<CmdError> own_count_error(const std::string& words, std::size_t n) {
  // With `none` false the entry answers too few and too many alike: "update sound" with 0 or 3
  // references gets the same message. With `none` true it answers only 0, and another wrong count
  // falls back to the caller's general words.
  struct Words {
    std::string_view command;
    bool none;  // the words are for no reference (else for any wrong count)
    std::string_view message, hint;
  };
  static const Words kWords[] = {
      {"update sound", false, "update sound takes exactly one sound", "use update sounds for several"},
      {"update collection", false, "update collection takes exactly one collection", "e.g. update collection collection:Ep03 --name Ep04"},
      {"update tag", false, "update tag takes one tag (tag:<path> or tag:#<id>)", ""},
      {"update folder", false, "update folder takes one folder", ""},
      {"update library", false, "update library takes one library", "use update libraries for several"},
      {"update library-set", false, "update library-set takes one library set", ""},
      {"export library", true, "export library needs the libraries to write",
       "give library:<name>, library:#<id> or libfolder:<name> (every library in that library folder)"},
      {"delete collection", true, "give the collections to delete (collection:<name> or collection:#<id>)", ""},
      {"delete folder", true, "give the folders to delete (colfolder:<name> or libfolder:<name>)", ""},
      {"delete tag", true, "give the tags to delete (tag:<path> or tag:#<id>)", ""},
      {"delete library-set", true, "give the library sets to delete (library-set:<name>)", ""},
  };
  for (const auto& w : kWords)
    if (w.command == words && (!w.none || n == 0))
      return bad(std::string(w.message), w.hint.empty() ? std::nullopt : std::optional<std::string>(w.hint));
  return std::nullopt;
}

// A plan carries every change: references and other change options beside
// --plan are refused with what to write instead.
std::optional<CmdError> plan_companions_error(const ParsedCommand& parsed, const std::vector<std::string>& unknown) {
  // References are looked at first, so a command line with both a reference and a stray option is
  // told about the reference.
  if (!parsed.refs.empty())
    return bad("--plan takes no references; put the targets in the plan's ops",
               R"(e.g. {"ops":[{"op":"rename","target":"collection:Ep03","name":"Ep04"}]})");
  // Options the command does not know are refused in the same words as known ones, since beside a
  // plan the advice is the same for both.
  std::vector<std::string> names(unknown);
  for (const auto* flags : {&parsed.flags, &parsed.client_flags})
    for (const auto& [name, values] : *flags) names.push_back(name);
  // Sorted so that the option named in the message does not depend on the order typed: --tag
  // before --name still reports --name.
  std::sort(names.begin(), names.end());
  for (const auto& name : names)
    if (name != "yes" && name != "dry-run" && name != "plan")
      return bad("--plan cannot be combined with --" + name + "; put every change in the plan's ops");
  return std::nullopt;
}

}  // namespace

// Only the exact value "1" switches this on; "true" or an empty value leaves it off.
bool show_unreleased() {
  const char* v = std::getenv("ORVANE_CLI_SHOW_UNRELEASED");
  return v && std::string_view(v) == "1";
}

std::optional<std::string_view> suggest_verb(std::string_view word) {
  const auto w = code_points(word);
  std::optional<std::string_view> best;
  // Starting at 3 with a strict comparison accepts at most 2 edits, and between equally near verbs
  // the one listed first wins. With none that near, the result is empty.
  std::size_t best_distance = 3;
  for (auto verb : distinct_verbs()) {
    std::size_t d = levenshtein(w, code_points(verb));
    if (d < best_distance) {
      best_distance = d;
      best = verb;
    }
  }
  return best;
}

// Works on the text alone and needs no file to exist: "../a.wav" from /work/in becomes
// /work/a.wav. An absolute path keeps its root and is only tidied.
std::string resolve_path(std::string_view value, const std::filesystem::path& current_folder) {
  std::filesystem::path p(value);
  if (p.is_relative()) p = current_folder / p;
  return p.lexically_normal().string();
}

namespace {

CliParse parse_as_typed(const std::vector<std::string>& args, const std::filesystem::path& current_folder) {
  // No words at all, or a first word that begins with "-" and is not a help flag, is handed back
  // as not being a command; any other unknown first word is an error.
  if (args.empty()) return NotACommand{};
  const std::string& first = args[0];
  if (first == "-h" || first == "--help") return HelpRequest{};
  const auto verbs = distinct_verbs();
  if (std::find(verbs.begin(), verbs.end(), first) == verbs.end()) {
    if (!first.empty() && first.front() == '-') return NotACommand{};
    return unknown_verb(first);
  }
  // Looked for among all the words before options are read, so --help wins over a bad option or a
  // missing value. An unknown target is still refused first.
  const bool help_mark = std::any_of(args.begin() + 1, args.end(), [](const std::string& a) { return a == "--help"; });

  std::size_t next = 1;
  const CommandSpec* spec = nullptr;
  const auto targets = verb_targets(first);
  if (!targets.empty()) {
    // An option where the target belongs means that the target was left out: "get --help" asks
    // about the verb, "get --fields name" is an error.
    if (next >= args.size() || is_option_word(args[next])) {
      if (help_mark) return HelpRequest{HelpRequest::Kind::Verb, first, nullptr};
      return bad(first + " requires a target", target_hint(first));
    }
    spec = find_command(first, std::string_view(args[next]));
    if (!spec) return bad("unknown target for " + first + ": " + args[next], target_hint(first));
    ++next;
  } else {
    spec = find_command(first, std::nullopt);
  }
  if (help_mark) return HelpRequest{HelpRequest::Kind::Command, first, spec};

  ParsedCommand parsed;
  parsed.spec = spec;
  const std::string words = spec->words();
  const bool takes_plan = lookup_option(*spec, "plan") != nullptr;
  // Found ahead of the loop because options that come before --plan on the line must already be
  // treated as its companions.
  const bool plan_given = takes_plan && std::any_of(args.begin() + static_cast<std::ptrdiff_t>(next), args.end(), [](const std::string& a) {
    return a == "--plan" || a.rfind("--plan=", 0) == 0;
  });
  std::vector<std::string> unknown_beside_plan;
  for (; next < args.size(); ++next) {
    const std::string& arg = args[next];
    if (!is_option_word(arg)) {
      // Options begin with "--": "-q x" is a mistake, not two paths.
      if (arg.size() > 1 && arg.front() == '-')
        return bad("unknown option for " + words + ": " + arg,
                   "options begin with --; write a path that begins with - as ./" + arg);
      parsed.refs.push_back(arg);
      continue;
    }
    // --name=value is --name value.
    const auto equals = arg.find('=');
    // In "--name=Ep04" the sign is at 6, so the name is the 4 characters from 2 and the value
    // starts at 7. Only the first "=" splits; later ones belong to the value.
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const std::optional<std::string> attached =
        equals == std::string::npos ? std::nullopt : std::optional<std::string>(arg.substr(equals + 1));
    const OptionSpec* option = lookup_option(*spec, name);
    if (!option && plan_given) {
      unknown_beside_plan.push_back(name);
      // The word after an unknown option is taken for its value. Left in place it would become a
      // reference, and the error would blame a reference instead of the option.
      if (!attached && next + 1 < args.size() && !is_option_word(args[next + 1])) ++next;
      continue;
    }
    if (!option) return bad("unknown option for " + words + ": --" + name, own_options_hint(*spec));
    std::string value = "true";
    if (option->kind == OptionKind::Switch && attached) return bad("--" + name + " takes no value");
    if (option->kind != OptionKind::Switch) {
      if (attached) {
        value = *attached;
      } else {
        // A value that begins with "--" can only be given attached, as in --name=--x; standing
        // alone it is read as the next option.
        if (next + 1 >= args.size() || is_option_word(args[next + 1])) return bad("--" + name + " requires a value");
        value = args[++next];
      }
      if (auto e = validate_option_value(*option, value)) return *e;
      // A path-or-JSON value is read or resolved with the client's inputs,
      // which know whether it names a file.
      if (option->kind == OptionKind::Path) value = resolve_path(value, current_folder);
    }
    // Kept apart by who acts on them: the output formats, for instance, are read from
    // `client_flags`. A switch is stored as the text "true".
    FlagMap& into = option->client_side ? parsed.client_flags : parsed.flags;
    auto& values = into[name];
    if (!values.empty() && !option->repeatable) return bad("--" + name + " can be given only once");
    values.push_back(std::move(value));
  }

  // Comes before the count check, so that references beside a plan are answered in the plan's
  // words and not as a wrong number.
  if (plan_given)
    if (auto e = plan_companions_error(parsed, unknown_beside_plan)) return *e;
  const std::size_t n = parsed.refs.size();
  const bool has_positional = spec->positional != PositionalKind::None;
  // --from waives the minimum, as the references can come from there; the maximum still holds for
  // those typed.
  const bool min_ok = !has_positional || n >= spec->min || parsed.client_flags.count("from") > 0;
  const bool max_ok = !spec->max || n <= *spec->max;
  if (!min_ok || !max_ok) {
    if (auto e = own_count_error(words, n)) return *e;
    std::string usage = has_positional ? std::string(spec->usage) : "no arguments";
    return bad(words + " takes " + usage + " (got " + std::to_string(n) + ")", "see: orvane " + words + " --help");
  }
  if (auto e = unknown_listing_column(parsed)) return *e;
  if (auto e = line_format_without_member(parsed)) return *e;
  // "-" is kept as typed, since resolving it would turn it into a file of that name in the current
  // folder.
  if (spec->positional == PositionalKind::Path)
    for (auto& r : parsed.refs)
      if (r != "-") r = resolve_path(r, current_folder);
  return parsed;
}

}  // namespace

// A message echoes what was typed; a byte of it that is not UTF-8 is shown as
// \xNN, so that the JSON reply and standard error show the same text and
// neither turns the byte into another character.
CliParse parse_cli_args(const std::vector<std::string>& args, const std::filesystem::path& current_folder) {
  CliParse parsed = parse_as_typed(args, current_folder);
  // Done once here for every error the parser returns, so the functions above can put typed words
  // into messages and hints as they are.
  if (auto* error = std::get_if<CmdError>(&parsed)) *error = shown_as_typed(std::move(*error));
  return parsed;
}

}  // namespace orvane::cli
