/*
 * Turns a fuzzer's raw bytes into the inputs each target needs, and writes seeds back in the same
 * byte layouts. Every decode_* accepts any byte string. Every encode_* returns a string that its
 * decode_* reads back as the given values, or nullopt when no such string exists. The views in
 * SourceFile, TextPair and RunInput point into the decoded input.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <span>

#include "registry.h"

namespace tervo::fuzz {
namespace {

// The one separator byte for text pairs and word lists. A pair's test part may still hold it,
// because decoding splits only at the first one.
constexpr char kSeparator = '\0';

// Bits of a run input's first byte. Higher bits are ignored on decode, so 0x15 reads the same as
// 0x05: verbose plus level error.
enum RunOption : uint8_t {
  kVerbose = 1 << 0,
  kNoCheckBoundaries = 1 << 1,
  kLevelError = 1 << 2,
  kStrictThreshold = 1 << 3,
};

}  // namespace

void require(bool holds, std::string_view what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

std::string_view as_text(const uint8_t* data, size_t size) {
  return size == 0 ? std::string_view() : std::string_view(reinterpret_cast<const char*>(data), size);
}

SourceFile decode_source_file(std::string_view input) {
  const std::span<const std::string_view> extensions = registry::known_extensions();
  // The byte is taken as unsigned before the modulo. With 36 extensions, byte 37 picks index 1.
  // Empty input picks index 0 and leaves empty content.
  const size_t pick = input.empty() ? 0 : static_cast<uint8_t>(input.front()) % extensions.size();
  if (!input.empty()) input.remove_prefix(1);
  return SourceFile{"fuzz." + std::string(extensions[pick]), input};
}

std::optional<std::string> encode_source_file(std::string_view extension, std::string_view bytes) {
  const std::span<const std::string_view> extensions = registry::known_extensions();
  for (size_t i = 0; i < extensions.size(); ++i) {
    // The index becomes the first byte. Every index is below the extension count, so decoding's
    // modulo returns it unchanged.
    if (extensions[i] == extension) return std::string(1, static_cast<char>(i)).append(bytes);
  }
  return std::nullopt;
}

TextPair decode_text_pair(std::string_view input) {
  const size_t split = input.find(kSeparator);
  if (split == std::string_view::npos) return TextPair{input, input};
  // Only the first separator splits: "a", NUL, "b", NUL, "c" gives source "a" and test "b", NUL,
  // "c".
  return TextPair{input.substr(0, split), input.substr(split + 1)};
}

std::optional<std::string> encode_text_pair(std::string_view source, std::string_view test) {
  if (source.find(kSeparator) != std::string_view::npos) return std::nullopt;
  return std::string(source).append(1, kSeparator).append(test);
}

std::vector<std::string> decode_words(std::string_view input) {
  std::vector<std::string> words;
  for (;;) {
    const size_t split = input.find(kSeparator);
    // substr with npos takes the rest, so the last word is added before returning. Empty input
    // yields one empty word, and a trailing separator yields an empty last word.
    words.emplace_back(input.substr(0, split));
    if (split == std::string_view::npos) return words;
    input.remove_prefix(split + 1);
  }
}

std::optional<std::string> encode_words(const std::vector<std::string>& words) {
  // Decoding always yields at least one word, so an empty list has no encoding.
  if (words.empty()) return std::nullopt;
  std::string out;
  for (const std::string& word : words) {
    if (word.find(kSeparator) != std::string::npos) return std::nullopt;
    if (&word != &words.front()) out += kSeparator;
    out += word;
  }
  return out;
}

std::vector<std::string> RunInput::arguments(const std::string& test_path,
                                             const std::string& source_path) const {
  std::vector<std::string> words = {"tervo-test-complexity"};
  if (verbose) words.emplace_back("--verbose");
  if (no_check_boundaries) words.emplace_back("--no-check-boundaries");
  if (level_error) words.emplace_back("--level=error");
  if (strict_threshold) words.emplace_back("--threshold=2");
  words.push_back(test_path);
  words.push_back(source_path);
  return words;
}

RunInput decode_run_input(std::string_view input) {
  const uint8_t bits = input.empty() ? 0 : static_cast<uint8_t>(input.front());
  if (!input.empty()) input.remove_prefix(1);
  return RunInput{
      .verbose = (bits & kVerbose) != 0,
      .no_check_boundaries = (bits & kNoCheckBoundaries) != 0,
      .level_error = (bits & kLevelError) != 0,
      .strict_threshold = (bits & kStrictThreshold) != 0,
      .files = decode_text_pair(input),
  };
}

std::optional<std::string> encode_run_input(const RunInput& options, std::string_view source,
                                            std::string_view test) {
  auto pair = encode_text_pair(source, test);
  if (!pair) return std::nullopt;
  const auto bits = static_cast<char>((options.verbose ? kVerbose : 0) |
                                      (options.no_check_boundaries ? kNoCheckBoundaries : 0) |
                                      (options.level_error ? kLevelError : 0) |
                                      (options.strict_threshold ? kStrictThreshold : 0));
  return std::string(1, bits).append(*pair);
}

}  // namespace tervo::fuzz
