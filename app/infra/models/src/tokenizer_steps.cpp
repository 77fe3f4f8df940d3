// The normalisers, pre-tokenisers, decoders and post-processors that the
// text-side models' definitions use.
#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "base/unicode.h"
#include "tokenizer_parts.h"

namespace orvane::infra::models::tok {
namespace {

// A step that is not an object, or whose type is missing or not a string, yields an empty name.
// That name equals no known kind, so the readers end at their "unsupported ... type" error.
std::string type_of(const Json& step) {
  auto it = step.find("type");
  return it != step.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A value of the wrong JSON type counts as absent: the string "true" gives the fallback, not true.
bool flag(const Json& step, const char* key, bool fallback) {
  auto it = step.find(key);
  return it != step.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// As with flag, a null or non-string value gives the fallback. Callers that pass no fallback get
// an empty string, so a Replace step without "content" deletes what it matches.
std::string text(const Json& step, const char* key, std::string fallback = {}) {
  auto it = step.find(key);
  return it != step.end() && it->is_string() ? it->get<std::string>() : fallback;
}

// Expects one whole character as utf8_characters yields it, because the comparison covers the full
// byte sequence. A string of two spaces is not a space here.
bool is_space(std::string_view ch) {
  static const char* const kSpaces[] = {
      " ",      "\t",     "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0", "\u1680",
      "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
      "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  return std::any_of(std::begin(kSpaces), std::end(kSpaces),
                     [&](const char* s) { return ch == s; });
}

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// expanded again and the loop ends.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty needle is found at every position, so it has to be turned away before the loop.
  if (from.empty()) return;
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// A pattern of Replace and Split steps: {"String": text} or {"Regex": pattern}.
struct Pattern {
  // One of the two members must be set before find_all runs, since without a regex it dereferences
  // the literal unchecked. read_pattern sets exactly one, and the Whitespace pre-tokenizer sets
  // the regex itself.
  std::optional<std::string> literal;
  std::optional<Regex> regex;

  // Ranges are half-open byte offsets. Literal matches come out in ascending order without
  // overlap: "aa" in "aaa" gives just {0, 2}, because the search resumes at 2.
  std::vector<std::pair<std::size_t, std::size_t>> find_all(std::string_view s) const {
    if (regex) return regex->find_all(s);
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // An empty literal matches nothing; without this return the search position would not advance
    // and the loop would not end.
    if (literal->empty()) return out;
    for (std::size_t at = s.find(*literal); at != std::string_view::npos;
         at = s.find(*literal, at + literal->size())) {
      out.emplace_back(at, at + literal->size());
    }
    return out;
  }
};

// "String" is tried first and wins when both keys are present. A key whose value is not a string
// is treated as missing, and a pattern that fails to compile passes its error to the caller.
Result<Pattern, std::string> read_pattern(const Json& step) {
  auto it = step.find("pattern");
  if (it == step.end() || !it->is_object()) return unexpected(std::string("pattern missing"));
  Pattern p;
  if (auto s = it->find("String"); s != it->end() && s->is_string()) {
    p.literal = s->get<std::string>();
    return p;
  }
  if (auto r = it->find("Regex"); r != it->end() && r->is_string()) {
    auto compiled = Regex::compile(r->get<std::string>());
    if (!compiled) return unexpected(std::move(compiled).error());
    // Regex can be moved but not copied, and its default constructor is private, so the compiled
    // object is moved into the optional.
    p.regex.emplace(std::move(*compiled));
    return p;
  }
  return unexpected(std::string("pattern is neither String nor Regex"));
}

// Copies the gap before each match, then the content, then the tail. With "a--b", literal "--" and
// content "+", the match {1, 3} gives "a", "+", "b". The content goes in literally, so group
// references in it are not expanded. Ranges must be ascending and disjoint, or `b - last` would
// wrap around.
std::string replace_matches(std::string_view s, const Pattern& pattern, std::string_view content) {
  std::string out;
  std::size_t last = 0;
  for (auto [b, e] : pattern.find_all(s)) {
    out.append(s.substr(last, b - last));
    out.append(content);
    last = e;
  }
  out.append(s.substr(last));
  return out;
}

// ---- normalisers ----------------------------------------------------------

class UnicodeForm final : public Normalizer {
 public:
  // Keeps a borrowed pointer. The Normalizer2 instances from icu_form are singletons that belong
  // to ICU and must not be deleted, so there is no destructor here.
  explicit UnicodeForm(const icu::Normalizer2* form) : form_(form) {}
  std::string apply(std::string s) const override {
    // ICU functions return at once when the status already holds a failure, so it has to start as
    // U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString normalized = form_->normalize(icu::UnicodeString::fromUTF8(s), status);
    // Normalizing has no error channel, so a failure in ICU leaves the text as it came in.
    if (U_FAILURE(status)) return s;
    std::string out;
    normalized.toUTF8String(out);
    return out;
  }

 private:
  const icu::Normalizer2* form_;
};

class Lowercase final : public Normalizer {
 public:
  std::string apply(std::string s) const override { return to_lower(s); }
};

class StripSpace final : public Normalizer {
 public:
  StripSpace(bool left, bool right) : left_(left), right_(right) {}
  std::string apply(std::string s) const override {
    // Works on characters rather than bytes because several spaces in is_space take two or three
    // bytes in UTF-8. Text made up wholly of spaces ends with b == e and gives an empty string.
    auto chars = utf8_characters(s);
    std::size_t b = 0, e = chars.size();
    while (left_ && b < e && is_space(chars[b])) ++b;
    while (right_ && e > b && is_space(chars[e - 1])) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i) out += chars[i];
    return out;
  }

 private:
  bool left_, right_;
};

class ReplaceText final : public Normalizer {
 public:
  ReplaceText(Pattern p, std::string content)
      : pattern_(std::move(p)), content_(std::move(content)) {}
  std::string apply(std::string s) const override { return replace_matches(s, pattern_, content_); }

 private:
  Pattern pattern_;
  std::string content_;
};

class PrependText final : public Normalizer {
 public:
  explicit PrependText(std::string prefix) : prefix_(std::move(prefix)) {}
  // Empty text stays empty, so a prefix does not turn no input into a token of its own.
  std::string apply(std::string s) const override { return s.empty() ? s : prefix_ + s; }

 private:
  std::string prefix_;
};

class NormalizerSequence final : public Normalizer {
 public:
  explicit NormalizerSequence(std::vector<std::unique_ptr<Normalizer>> steps)
      : steps_(std::move(steps)) {}
  // Steps run in definition order, each on the previous one's output, so reordering them can
  // change the result. With no steps the text passes through. The pointers are not null, because
  // read_steps drops null steps.
  std::string apply(std::string s) const override {
    for (const auto& step : steps_) s = step->apply(std::move(s));
    return s;
  }

 private:
  std::vector<std::unique_ptr<Normalizer>> steps_;
};

// The type names exclude one another, so at most one getter runs and `status` reflects that call
// alone. An unknown name leaves the pointer null and is reported like an ICU failure.
Result<const icu::Normalizer2*, std::string> icu_form(const std::string& type) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* form = nullptr;
  if (type == "NFC") form = icu::Normalizer2::getNFCInstance(status);
  if (type == "NFD") form = icu::Normalizer2::getNFDInstance(status);
  if (type == "NFKC" || type == "Precompiled") form = icu::Normalizer2::getNFKCInstance(status);
  if (type == "NFKD") form = icu::Normalizer2::getNFKDInstance(status);
  if (form == nullptr || U_FAILURE(status))
    return unexpected(fmt::format("normalizer {} unavailable", type));
  return form;
}

// ---- pre-tokenisers -------------------------------------------------------

enum class SplitBehavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

// The pieces of `s` around the matches, as the behaviour keeps them.
std::vector<std::string> split_at(std::string_view s,
                                  const std::vector<std::pair<std::size_t, std::size_t>>& matches,
                                  SplitBehavior behavior, bool invert) {
  // Spans of (begin, end, is_match), covering the whole text.
  struct Span {
    // Byte offsets into `s`, with the end exclusive.
    std::size_t b, e;
    // Already takes `invert` into account: when inverted, the gaps count as matches and the real
    // matches as ordinary text, so the switch below needs no special case.
    bool match;
  };
  // For "a-b" with the match {1, 2} the spans are {0, 1}, {1, 2} and {2, 3}. The behaviours turn
  // them into "a", "b" (Removed), "a", "-", "b" (Isolated), "a-", "b" (MergedWithPrevious) or "a",
  // "-b" (MergedWithNext).
  std::vector<Span> spans;
  std::size_t last = 0;
  // The matches must be in ascending order. The test b > last avoids an empty gap span between two
  // matches that touch, or before one at the very start.
  for (auto [b, e] : matches) {
    if (b > last) spans.push_back({last, b, invert});
    spans.push_back({b, e, !invert});
    last = e;
  }
  if (last < s.size()) spans.push_back({last, s.size(), invert});

  std::vector<std::string> out;
  // Used by MergedWithNext alone: tells that the span just handled was a match, so the next one is
  // appended to it.
  bool join_next = false;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const Span& sp = spans[i];
    std::string piece(s.substr(sp.b, sp.e - sp.b));
    switch (behavior) {
      case SplitBehavior::Removed:
        if (!sp.match) out.push_back(std::move(piece));
        break;
      case SplitBehavior::Isolated:
        out.push_back(std::move(piece));
        break;
      case SplitBehavior::MergedWithPrevious:
        // A match at the very start has no piece to join, so it opens one itself.
        if (sp.match && !out.empty())
          out.back() += piece;
        else
          out.push_back(std::move(piece));
        break;
      case SplitBehavior::MergedWithNext:
        if (join_next)
          out.back() += piece;
        else
          out.push_back(std::move(piece));
        join_next = sp.match;
        break;
      case SplitBehavior::Contiguous:
        // A match directly after another match extends its piece: "a--b" cut at "-" gives "a",
        // "--", "b".
        if (sp.match && i > 0 && spans[i - 1].match)
          out.back() += piece;
        else
          out.push_back(std::move(piece));
        break;
    }
  }
  return out;
}

// A missing or non-string behaviour means Isolated, while a string that is not one of the five
// names is an error.
Result<SplitBehavior, std::string> read_behavior(const Json& step) {
  const std::string b = text(step, "behavior", "Isolated");
  if (b == "Removed") return SplitBehavior::Removed;
  if (b == "Isolated") return SplitBehavior::Isolated;
  if (b == "MergedWithPrevious") return SplitBehavior::MergedWithPrevious;
  if (b == "MergedWithNext") return SplitBehavior::MergedWithNext;
  if (b == "Contiguous") return SplitBehavior::Contiguous;
  return unexpected(fmt::format("unsupported split behavior {}", b));
}

// The pattern byte-level BPE cuts text with before mapping bytes.
constexpr std::string_view kByteLevelPattern =
    R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

// For "Hi you" with the prefix space, the input becomes " Hi you", the pattern cuts it into " Hi"
// and " you", and each piece is then rewritten byte by byte into printable characters.
// ByteLevelDecoder reverses the mapping.
class ByteLevelPre final : public PreTokenizer {
 public:
  ByteLevelPre(bool add_prefix_space, std::optional<Regex> regex)
      : add_prefix_space_(add_prefix_space), regex_(std::move(regex)) {}
  // The flag for the first stretch is ignored, so with add_prefix_space_ a stretch after a special
  // token gets its space as well.
  std::vector<std::string> split(std::string_view s, bool) const override {
    std::string input(s);
    // Must happen before the cut, since the pattern attaches a space to the word that follows it.
    // Text that already begins with a space gets no second one; empty text becomes a single space.
    if (add_prefix_space_ && !input.starts_with(' ')) input.insert(input.begin(), ' ');
    std::vector<std::string> pieces;
    // Isolated keeps matches and gaps alike, so no text is lost in the cut.
    if (regex_)
      pieces = split_at(input, regex_->find_all(input), SplitBehavior::Isolated, false);
    else
      pieces.push_back(input);
    for (auto& p : pieces) {
      std::string mapped;
      // The byte is read as unsigned char, so values from 0x80 up reach the table as 128 to 255
      // instead of as negative numbers.
      for (unsigned char byte : p) mapped += byte_level_char(byte);
      p = std::move(mapped);
    }
    return pieces;
  }

 private:
  bool add_prefix_space_;
  std::optional<Regex> regex_;
};

// First adds the marker just to the stretch that starts the input. For MetaspaceDecoder, Always
// and First have the same effect.
enum class Prepend { Always, First, Never };

// With the default marker, "hi you" becomes "▁hi▁you" and the marks are {0, 3} and {5, 8}, as "▁"
// takes three bytes. Each mark then joins the text after it, giving "▁hi" and "▁you".
class MetaspacePre final : public PreTokenizer {
 public:
  MetaspacePre(std::string replacement, Prepend prepend, bool split)
      : replacement_(std::move(replacement)), prepend_(prepend), split_(split) {}
  std::vector<std::string> split(std::string_view s, bool first) const override {
    std::string input(s);
    // Spaces are replaced before the prefix test, so that a leading space already counts as the
    // marker: " hi" becomes "▁hi" and not "▁▁hi".
    replace_all(input, " ", replacement_);
    const bool add = prepend_ == Prepend::Always || (prepend_ == Prepend::First && first);
    if (add && !input.starts_with(replacement_)) input = replacement_ + input;
    // Without splitting, the whole marked stretch goes on as one piece.
    if (!split_) return {input};
    std::vector<std::pair<std::size_t, std::size_t>> marks;
    for (std::size_t at = input.find(replacement_); at != std::string::npos;
         at = input.find(replacement_, at + replacement_.size())) {
      marks.emplace_back(at, at + replacement_.size());
    }
    return split_at(input, marks, SplitBehavior::MergedWithNext, false);
  }

 private:
  std::string replacement_;
  Prepend prepend_;
  bool split_;
};

// Whitespace is dropped, and a run of it produces no empty pieces because a word is stored just
// when it has characters.
class WhitespaceSplitPre final : public PreTokenizer {
 public:
  std::vector<std::string> split(std::string_view s, bool) const override {
    std::vector<std::string> out;
    std::string word;
    for (const auto& ch : utf8_characters(s)) {
      if (is_space(ch)) {
        // The exchange hands over the finished word and leaves an empty one to collect the next.
        if (!word.empty()) out.push_back(std::exchange(word, {}));
      } else {
        word += ch;
      }
    }
    // The last word has no whitespace after it to trigger the push in the loop.
    if (!word.empty()) out.push_back(std::move(word));
    return out;
  }
};

class PatternSplitPre final : public PreTokenizer {
 public:
  PatternSplitPre(Pattern p, SplitBehavior b, bool invert)
      : pattern_(std::move(p)), behavior_(b), invert_(invert) {}
  std::vector<std::string> split(std::string_view s, bool) const override {
    return split_at(s, pattern_.find_all(s), behavior_, invert_);
  }

 private:
  Pattern pattern_;
  SplitBehavior behavior_;
  bool invert_;
};

class PreTokenizerSequence final : public PreTokenizer {
 public:
  explicit PreTokenizerSequence(std::vector<std::unique_ptr<PreTokenizer>> steps)
      : steps_(std::move(steps)) {}
  std::vector<std::string> split(std::string_view s, bool first) const override {
    // Starts with the whole stretch as one piece, which is also the result when the sequence has
    // no steps.
    std::vector<std::string> pieces{std::string(s)};
    for (const auto& step : steps_) {
      std::vector<std::string> next;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Only the piece at index 0 can still start the input. Passing `first` on unchanged would
        // make a Metaspace step with the First scheme mark every piece that an earlier step cut.
        for (auto& p : step->split(pieces[i], first && i == 0)) next.push_back(std::move(p));
      }
      pieces = std::move(next);
    }
    return pieces;
  }

 private:
  std::vector<std::unique_ptr<PreTokenizer>> steps_;
};

// A string "prepend_scheme" takes precedence over "add_prefix_space", which is read when the
// scheme is absent or not a string and defaults to true. The pre-tokenizer and the decoder both
// read it here, so equal settings add and remove the marker alike.
Result<Prepend, std::string> read_prepend(const Json& step) {
  if (auto it = step.find("prepend_scheme"); it != step.end() && it->is_string()) {
    const auto s = it->get<std::string>();
    if (s == "always") return Prepend::Always;
    if (s == "first") return Prepend::First;
    if (s == "never") return Prepend::Never;
    return unexpected(fmt::format("unsupported prepend_scheme {}", s));
  }
  return flag(step, "add_prefix_space", true) ? Prepend::Always : Prepend::Never;
}

// ---- decoders -------------------------------------------------------------

class ByteLevelDecoder final : public Decoder {
 public:
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    // Bytes of all tokens are gathered before they are turned into text, because one UTF-8
    // character may be spread over several tokens. Converting token by token would replace its
    // parts with U+FFFD.
    std::string bytes;
    for (const auto& t : tokens) {
      for (const auto& ch : utf8_characters(t)) {
        // A character outside the byte table is kept as its own UTF-8 bytes.
        if (auto b = byte_level_byte(ch))
          bytes += static_cast<char>(*b);
        else
          bytes += ch;
      }
    }
    // The chain shrinks to a single token, so a later step in a sequence sees the whole text at
    // once.
    return {lossy_utf8(bytes)};
  }
};

class MetaspaceDecoder final : public Decoder {
 public:
  MetaspaceDecoder(std::string replacement, Prepend prepend)
      : replacement_(std::move(replacement)), prepend_(prepend) {}
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      replace_all(tokens[i], replacement_, " ");
      // Undoes the marker that MetaspacePre put in front, so it takes one space from the first
      // token alone: "▁hi", "▁you" becomes "hi", " you". It has to follow the replacement, which
      // is what produces the space.
      if (i == 0 && prepend_ != Prepend::Never && tokens[i].starts_with(' ')) tokens[i].erase(0, 1);
    }
    return tokens;
  }

 private:
  std::string replacement_;
  Prepend prepend_;
};

// Each token is searched by itself, so a match that spans two tokens is not found unless an
// earlier step has joined them.
class ReplaceDecoder final : public Decoder {
 public:
  ReplaceDecoder(Pattern p, std::string content)
      : pattern_(std::move(p)), content_(std::move(content)) {}
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (auto& t : tokens) t = replace_matches(t, pattern_, content_);
    return tokens;
  }

 private:
  Pattern pattern_;
  std::string content_;
};

// Runs of "<0xXX>" tokens become their bytes (U+FFFD per byte when they are
// not UTF-8); other tokens pass.
class ByteFallbackDecoder final : public Decoder {
 public:
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    std::vector<std::string> out;
    std::string run;
    // Equals the number of bytes in `run`, since every byte token adds one byte. It tells how many
    // replacement characters a bad run needs.
    std::size_t run_tokens = 0;
    auto flush = [&] {
      if (run_tokens == 0) return;
      const std::string text = lossy_utf8(run);
      // lossy_utf8 alters ill-formed sequences, so an unchanged result means the run was valid
      // UTF-8. <0xE3>, <0x81>, <0x82> become the one token "あ", while <0xE3>, <0x81> alone become
      // two tokens of U+FFFD.
      if (text == run) {
        out.push_back(text);
      } else {
        for (std::size_t i = 0; i < run_tokens; ++i) out.emplace_back("\uFFFD");
      }
      run.clear();
      run_tokens = 0;
    };
    for (auto& t : tokens) {
      if (auto b = parse_byte_token(t)) {
        run += static_cast<char>(*b);
        ++run_tokens;
      } else {
        // The pending bytes go out before the ordinary token to keep the order of the text.
        flush();
        out.push_back(std::move(t));
      }
    }
    // Bytes at the end of the list have no ordinary token after them to flush them.
    flush();
    return out;
  }
};

// Changes what later steps work on: a Strip step after this one trims the ends of the whole text
// instead of those of each token. An empty list becomes one empty string.
class FuseDecoder final : public Decoder {
 public:
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    std::string all;
    for (const auto& t : tokens) all += t;
    return {all};
  }
};

// Trims each token by at most start_ characters in front and stop_ at the back. With content " ",
// start 1 and stop 0, the token "  hi" becomes " hi".
class StripDecoder final : public Decoder {
 public:
  StripDecoder(std::string content, std::size_t start, std::size_t stop)
      : content_(std::move(content)), start_(start), stop_(stop) {}
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (auto& t : tokens) {
      auto chars = utf8_characters(t);
      // The kept part is [b, e). The front is trimmed first, and the back loop stops at b, so a
      // token made wholly of the content cannot be trimmed twice over.
      std::size_t b = 0, e = chars.size();
      while (b < e && b < start_ && chars[b] == content_) ++b;
      while (e > b && chars.size() - e < stop_ && chars[e - 1] == content_) --e;
      std::string kept;
      for (std::size_t i = b; i < e; ++i) kept += chars[i];
      t = std::move(kept);
    }
    return tokens;
  }

 private:
  // Compared with one character at a time, so content longer than one character matches nothing.
  std::string content_;
  std::size_t start_, stop_;
};

class DecoderSequence final : public Decoder {
 public:
  explicit DecoderSequence(std::vector<std::unique_ptr<Decoder>> steps)
      : steps_(std::move(steps)) {}
  // Order matters: ByteFallback has to see the "<0xXX>" tokens one by one, so it works before Fuse
  // and not after it.
  std::vector<std::string> decode_chain(std::vector<std::string> tokens) const override {
    for (const auto& step : steps_) tokens = step->decode_chain(std::move(tokens));
    return tokens;
  }

 private:
  std::vector<std::unique_ptr<Decoder>> steps_;
};

// Shared by the three Sequence kinds, each of which passes its own reader, so sequences may be
// nested. The first step that fails to read fails the whole list, while an empty array gives an
// empty sequence.
template <typename Step, typename Reader>
Result<std::vector<std::unique_ptr<Step>>, std::string> read_steps(const Json& step,
                                                                   const char* key, Reader read) {
  auto it = step.find(key);
  if (it == step.end() || !it->is_array()) return unexpected(fmt::format("{} missing", key));
  std::vector<std::unique_ptr<Step>> steps;
  for (const auto& s : *it) {
    auto got = read(s);
    if (!got) return unexpected(std::move(got).error());
    // A null entry reads as a null pointer and is left out here. The sequence classes rely on
    // this, as they dereference each step without a test.
    if (*got) steps.push_back(std::move(*got));
  }
  return steps;
}

// The id goes into the wrap as it stands; the text beside it is neither stored nor compared with
// the vocabulary.
Result<void, std::string> add_wrap_token(const Json& pair, std::vector<std::int64_t>& into) {
  // ["</s>", 2]
  if (!pair.is_array() || pair.size() != 2 || !pair[1].is_number_integer()) {
    return unexpected(std::string("special token is not [text, id]"));
  }
  into.push_back(pair[1].get<std::int64_t>());
  return {};
}

}  // namespace

Result<std::unique_ptr<Normalizer>, std::string> read_normalizer(const Json& step) {
  if (step.is_null()) return std::unique_ptr<Normalizer>();
  const std::string type = type_of(step);
  if (type == "NFC" || type == "NFD" || type == "NFKC" || type == "NFKD" || type == "Precompiled") {
    // The compiled character map of converted sentencepiece models is their
    // NFKC table; ICU's NFKC stands in for it.
    auto form = icu_form(type);
    if (!form) return unexpected(std::move(form).error());
    return std::unique_ptr<Normalizer>(new UnicodeForm(*form));
  }
  if (type == "Lowercase") return std::unique_ptr<Normalizer>(new Lowercase());
  if (type == "Strip") {
    return std::unique_ptr<Normalizer>(
        new StripSpace(flag(step, "strip_left", true), flag(step, "strip_right", true)));
  }
  if (type == "Replace") {
    auto pattern = read_pattern(step);
    if (!pattern) return unexpected("normalizer Replace: " + pattern.error());
    return std::unique_ptr<Normalizer>(new ReplaceText(std::move(*pattern), text(step, "content")));
  }
  if (type == "Prepend") return std::unique_ptr<Normalizer>(new PrependText(text(step, "prepend")));
  if (type == "Sequence") {
    auto steps = read_steps<Normalizer>(step, "normalizers", read_normalizer);
    if (!steps) return unexpected(std::move(steps).error());
    return std::unique_ptr<Normalizer>(new NormalizerSequence(std::move(*steps)));
  }
  return unexpected(fmt::format("unsupported normalizer type {}", type));
}

Result<std::unique_ptr<PreTokenizer>, std::string> read_pre_tokenizer(const Json& step) {
  if (step.is_null()) return std::unique_ptr<PreTokenizer>();
  const std::string type = type_of(step);
  if (type == "ByteLevel") {
    // Stays empty when use_regex is false. ByteLevelPre then maps the stretch as one piece, which
    // suits a sequence where an earlier step has already cut the text.
    std::optional<Regex> regex;
    if (flag(step, "use_regex", true)) {
      auto compiled = Regex::compile(kByteLevelPattern);
      if (!compiled) return unexpected(std::move(compiled).error());
      regex.emplace(std::move(*compiled));
    }
    return std::unique_ptr<PreTokenizer>(
        new ByteLevelPre(flag(step, "add_prefix_space", true), std::move(regex)));
  }
  if (type == "Metaspace") {
    auto prepend = read_prepend(step);
    if (!prepend) return unexpected(std::move(prepend).error());
    return std::unique_ptr<PreTokenizer>(
        new MetaspacePre(text(step, "replacement", "\u2581"), *prepend, flag(step, "split", true)));
  }
  if (type == "WhitespaceSplit") return std::unique_ptr<PreTokenizer>(new WhitespaceSplitPre());
  if (type == "Whitespace") {
    // The pattern describes the pieces to keep, so the split is inverted and the gaps between
    // matches are removed. In "Hi, you" the matches are "Hi", "," and "you", and the space is
    // dropped.
    auto compiled = Regex::compile(R"(\w+|[^\w\s]+)");
    if (!compiled) return unexpected(std::move(compiled).error());
    Pattern p;
    p.regex.emplace(std::move(*compiled));
    return std::unique_ptr<PreTokenizer>(
        new PatternSplitPre(std::move(p), SplitBehavior::Removed, true));
  }
  if (type == "Split") {
    auto pattern = read_pattern(step);
    if (!pattern) return unexpected("pre_tokenizer Split: " + pattern.error());
    auto behavior = read_behavior(step);
    if (!behavior) return unexpected(std::move(behavior).error());
    return std::unique_ptr<PreTokenizer>(
        new PatternSplitPre(std::move(*pattern), *behavior, flag(step, "invert", false)));
  }
  if (type == "Sequence") {
    auto steps = read_steps<PreTokenizer>(step, "pretokenizers", read_pre_tokenizer);
    if (!steps) return unexpected(std::move(steps).error());
    return std::unique_ptr<PreTokenizer>(new PreTokenizerSequence(std::move(*steps)));
  }
  return unexpected(fmt::format("unsupported pre_tokenizer type {}", type));
}

Result<std::unique_ptr<Decoder>, std::string> read_decoder(const Json& step) {
  if (step.is_null()) return std::unique_ptr<Decoder>();
  const std::string type = type_of(step);
  if (type == "ByteLevel") return std::unique_ptr<Decoder>(new ByteLevelDecoder());
  if (type == "Metaspace") {
    // The decoder reads the scheme as the pre-tokenizer does, so an unknown scheme name is refused
    // here too.
    auto prepend = read_prepend(step);
    if (!prepend) return unexpected(std::move(prepend).error());
    return std::unique_ptr<Decoder>(
        new MetaspaceDecoder(text(step, "replacement", "\u2581"), *prepend));
  }
  if (type == "Replace") {
    auto pattern = read_pattern(step);
    if (!pattern) return unexpected("decoder Replace: " + pattern.error());
    return std::unique_ptr<Decoder>(new ReplaceDecoder(std::move(*pattern), text(step, "content")));
  }
  if (type == "ByteFallback") return std::unique_ptr<Decoder>(new ByteFallbackDecoder());
  if (type == "Fuse") return std::unique_ptr<Decoder>(new FuseDecoder());
  if (type == "Strip") {
    // Both limits default to 0, so a Strip step that names neither leaves its tokens unchanged.
    const auto start = step.value("start", std::size_t{0});
    const auto stop = step.value("stop", std::size_t{0});
    return std::unique_ptr<Decoder>(new StripDecoder(text(step, "content", " "), start, stop));
  }
  if (type == "Sequence") {
    auto steps = read_steps<Decoder>(step, "decoders", read_decoder);
    if (!steps) return unexpected(std::move(steps).error());
    return std::unique_ptr<Decoder>(new DecoderSequence(std::move(*steps)));
  }
  return unexpected(fmt::format("unsupported decoder type {}", type));
}

Result<SpecialWrap, std::string> read_post_processor(const Json& step) {
  SpecialWrap wrap;
  if (step.is_null()) return wrap;
  const std::string type = type_of(step);
  // The "cls" token goes before the text and "sep" after it: a sep of ["</s>", 2] gives the suffix
  // {2}.
  if (type == "RobertaProcessing" || type == "BertProcessing") {
    auto cls = step.find("cls");
    auto sep = step.find("sep");
    if (cls == step.end() || sep == step.end()) return unexpected(type + ": cls or sep missing");
    if (auto ok = add_wrap_token(*cls, wrap.prefix); !ok) return unexpected(ok.error());
    if (auto ok = add_wrap_token(*sep, wrap.suffix); !ok) return unexpected(ok.error());
    return wrap;
  }
  if (type == "ByteLevel") return wrap;  // offsets only
  if (type == "TemplateProcessing") {
    auto single = step.find("single");
    auto specials = step.find("special_tokens");
    if (single == step.end() || !single->is_array())
      return unexpected(std::string("TemplateProcessing: single missing"));
    // The text's place in the template divides the special tokens: ids met before the Sequence
    // item go to the prefix, those after it to the suffix. The template [CLS], Sequence, [SEP]
    // thus puts the ids of [CLS] in front and those of [SEP] behind.
    bool seen_sequence = false;
    for (const auto& item : *single) {
      if (item.contains("Sequence")) {
        seen_sequence = true;
        continue;
      }
      auto special = item.find("SpecialToken");
      if (special == item.end())
        return unexpected(std::string("TemplateProcessing: unknown piece"));
      const std::string name = text(*special, "id");
      // The template refers to special tokens by name, and the ids come from the "special_tokens"
      // table. A name without an entry there is an error rather than a token silently left out.
      if (specials == step.end() || !specials->contains(name)) {
        return unexpected(fmt::format("TemplateProcessing: special token {} undefined", name));
      }
      const Json& ids = (*specials)[name]["ids"];
      if (!ids.is_array())
        return unexpected(fmt::format("TemplateProcessing: ids of {} missing", name));
      // One special token may stand for several ids, which are added in the order listed.
      for (const auto& id : ids)
        (seen_sequence ? wrap.suffix : wrap.prefix).push_back(id.get<std::int64_t>());
    }
    return wrap;
  }
  if (type == "Sequence") {
    auto it = step.find("processors");
    if (it == step.end() || !it->is_array()) return unexpected(std::string("processors missing"));
    // A null or ByteLevel entry reads as an empty wrap and so contributes no ids.
    for (const auto& p : *it) {
      auto got = read_post_processor(p);
      if (!got) return unexpected(std::move(got).error());
      wrap.prefix.insert(wrap.prefix.end(), got->prefix.begin(), got->prefix.end());
      wrap.suffix.insert(wrap.suffix.begin(), got->suffix.begin(), got->suffix.end());
    }
    return wrap;
  }
  return unexpected(fmt::format("unsupported post_processor type {}", type));
}

}  // namespace orvane::infra::models::tok
