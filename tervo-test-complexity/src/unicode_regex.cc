#include "unicode_regex.h"

#include <array>
#include <new>
#include <utility>

namespace tervo {

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

std::string engine_message(int error_code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int length = pcre2_get_error_message(error_code, buffer.data(), buffer.size());
  if (length < 0) return "unknown error " + std::to_string(error_code);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length));
}

// A search that ran out of memory fails as any other allocation does, so
// that the run names the file it was reading.
Error match_error(int error_code) {
  if (error_code == PCRE2_ERROR_NOMEMORY) throw std::bad_alloc();
  return Error{"Regular expression match failed: " + engine_message(error_code)};
}

MatchData match_data_for(const pcre2_code* code) {
  // Made with the pattern's allocator, so counted like the rest.
  MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) throw std::bad_alloc();
  return data;
}

// The engine allocates through operator new, so its memory counts against
// the run's budget like everyone else's.
void* engine_allocate(PCRE2_SIZE size, void*) { return ::operator new(size, std::nothrow); }
void engine_free(void* block, void*) { ::operator delete(block); }

struct GeneralContextDeleter {
  void operator()(pcre2_general_context* context) const { pcre2_general_context_free(context); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

PCRE2_SPTR subject_of(std::string_view text) {
  return reinterpret_cast<PCRE2_SPTR>(text.data());
}

// The offset just past the UTF-8 character that starts at `offset`.
size_t next_character(std::string_view text, size_t offset) {
  ++offset;
  while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) {
    ++offset;
  }
  return offset;
}

// Bytes of the escape at `at`, with the braces of \x{...}, \p{...} and the
// like, where "{b}" is a character and not a placeholder; "\A{w}" is still an
// anchor before a word character.
size_t escape_length(std::string_view pattern, size_t at) {
  if (at + 1 >= pattern.size()) return 1;
  const bool takes_braces =
      std::string_view("xopPNgk").find(pattern[at + 1]) != std::string_view::npos;
  const size_t brace = at + 2;
  if (!takes_braces || brace >= pattern.size() || pattern[brace] != '{') return 2;
  const size_t close = pattern.find('}', brace);
  return (close == std::string_view::npos ? pattern.size() : close + 1) - at;
}

}  // namespace

// ---------------------------------------------------------------------------
// Unicode classes

std::string word_boundary() {
  const std::string w(kWordClass);
  return "(?:(?<=" + w + ")(?!" + w + ")|(?<!" + w + ")(?=" + w + "))";
}

std::string with_unicode_classes(std::string_view pattern) {
  const std::string boundary = word_boundary();
  const std::array<std::pair<std::string_view, std::string_view>, 4> fragments{{
      {"{d}", kDigitClass},
      {"{w}", kWordClass},
      {"{s}", kSpaceClass},
      {"{b}", boundary},
  }};
  std::string expanded;
  expanded.reserve(pattern.size() * 4);
  size_t at = 0;
  while (at < pattern.size()) {
    if (pattern[at] == '\\') {
      const size_t length = escape_length(pattern, at);
      expanded += pattern.substr(at, length);
      at += length;
      continue;
    }
    bool replaced = false;
    for (const auto& [placeholder, fragment] : fragments) {
      if (pattern.substr(at, placeholder.size()) == placeholder) {
        expanded += fragment;
        at += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) expanded += pattern[at++];
  }
  return expanded;
}

// ---------------------------------------------------------------------------
// Checked text

Result<Utf8Text> Utf8Text::check(std::string_view bytes) {
  // A search that can never match still checks the whole text first, so the
  // text passes by the engine's own rules and fails with its own message.
  const auto never = Regex::compile("(*FAIL)");
  if (!never) return std::unexpected(never.error());
  if (auto searched = never->find_any(bytes); !searched) {
    return std::unexpected(searched.error());
  }
  return Utf8Text(bytes);
}

// ---------------------------------------------------------------------------
// Matches

std::optional<ByteSpan> RegexMatch::span(size_t group) const {
  // Groups past the highest one set are unset; PCRE2 marks the others.
  if (group >= set_count_) return std::nullopt;
  const PCRE2_SIZE begin = ovector_[2 * group];
  const PCRE2_SIZE end = ovector_[2 * group + 1];
  if (begin == PCRE2_UNSET) return std::nullopt;
  return ByteSpan{begin, end};
}

std::optional<std::string_view> RegexMatch::text(size_t group) const {
  const auto bytes = span(group);
  if (!bytes) return std::nullopt;
  return subject_.substr(bytes->begin, bytes->end - bytes->begin);
}

// ---------------------------------------------------------------------------
// Compiled patterns

Result<Regex> Regex::compile(std::string_view pattern) {
  // The code keeps the allocator of the context it was compiled with.
  const std::unique_ptr<pcre2_general_context, GeneralContextDeleter> general(
      pcre2_general_context_create(engine_allocate, engine_free, nullptr));
  if (!general) throw std::bad_alloc();
  const std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
      pcre2_compile_context_create(general.get()));
  if (!context) throw std::bad_alloc();
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_UTF, &error_code, &error_offset, context.get());
  if (code == nullptr && error_code == PCRE2_ERROR_HEAP_FAILED) throw std::bad_alloc();
  if (code == nullptr) {
    return std::unexpected(Error{"Invalid regular expression at offset " +
                                 std::to_string(error_offset) + ": " + engine_message(error_code)});
  }
  Regex regex(code);
  // JIT is only a faster road to the same matches; where the platform has
  // none, pcre2_match interprets the pattern instead.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  return regex;
}

uint32_t Regex::capture_count() const {
  uint32_t count = 0;
  pcre2_pattern_info(code_.get(), PCRE2_INFO_CAPTURECOUNT, &count);
  return count;
}

Result<bool> Regex::find_any(std::string_view text) const { return search(text, 0); }

Result<bool> Regex::find_any(Utf8Text text) const {
  return search(text.bytes(), PCRE2_NO_UTF_CHECK);
}

Result<bool> Regex::search(std::string_view text, uint32_t first_options) const {
  const MatchData data = match_data_for(code_.get());
  const int rc = pcre2_match(code_.get(), subject_of(text), text.size(), 0, first_options,
                             data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) return std::unexpected(match_error(rc));
  return true;
}

Result<void> Regex::for_each_match(std::string_view text,
                                   const std::function<void(const RegexMatch&)>& visit) const {
  return walk(text, 0, visit);
}

Result<void> Regex::for_each_match(Utf8Text text,
                                   const std::function<void(const RegexMatch&)>& visit) const {
  return walk(text.bytes(), PCRE2_NO_UTF_CHECK, visit);
}

Result<void> Regex::walk(std::string_view text, uint32_t first_options,
                         const std::function<void(const RegexMatch&)>& visit) const {
  const MatchData data = match_data_for(code_.get());
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  const size_t group_count = capture_count() + 1;
  // The first search checks the whole text for valid UTF-8; checking again
  // from every later offset would make the walk quadratic.
  uint32_t options = first_options;
  size_t offset = 0;
  while (offset <= text.size()) {
    const int rc =
        pcre2_match(code_.get(), subject_of(text), text.size(), offset, options, data.get(), nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) break;
    if (rc < 0) return std::unexpected(match_error(rc));
    options = PCRE2_NO_UTF_CHECK;
    visit(RegexMatch(text, ovector, static_cast<size_t>(rc), group_count));
    const size_t begin = ovector[0];
    const size_t end = ovector[1];
    if (end > begin) {
      offset = end;
    } else if (end < text.size()) {
      offset = next_character(text, end);
    } else {
      break;
    }
  }
  return {};
}

}  // namespace tervo
