// How each fuzz target reads its input bytes, and how seeds are written in
// the same shapes, so targets and seed corpora cannot drift apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tervo::fuzz {

// Reports `what` on standard error and aborts when `holds` is false, so that
// libFuzzer keeps the input as a crash.
void require(bool holds, std::string_view what);

// libFuzzer's buffer as text; the view borrows the buffer.
std::string_view as_text(const uint8_t* data, size_t size);

// A file of one grammar: the first byte picks the extension among the
// registry's (modulo their number), the remaining bytes are the content.
// Empty input is an empty file of the first extension.
struct SourceFile {
  std::string path;
  std::string_view bytes;  // borrows the input
};
SourceFile decode_source_file(std::string_view input);
// nullopt when the registry does not know `extension`.
std::optional<std::string> encode_source_file(std::string_view extension, std::string_view bytes);

// A source text and a test text, split at the first NUL byte; input without
// one stands for both, which makes any plain C file a useful seed.
struct TextPair {
  std::string_view source;  // both borrow the input
  std::string_view test;
};
TextPair decode_text_pair(std::string_view input);
// nullopt when the source holds a NUL byte and so could not be split back.
std::optional<std::string> encode_text_pair(std::string_view source, std::string_view test);

// An argument vector, words split at NUL bytes; the first word is the program
// path. There is always at least that word.
std::vector<std::string> decode_words(std::string_view input);
// nullopt for no words or a word holding a NUL byte.
std::optional<std::string> encode_words(const std::vector<std::string>& words);

// The options of a whole run and its two files: the first byte's bits pick
// the options, the rest is a TextPair.
struct RunInput {
  bool verbose = false;
  bool no_check_boundaries = false;
  bool level_error = false;
  bool strict_threshold = false;  // --threshold=2, so most pairs fail with recommendations
  TextPair files;

  // The command line of this run for files at the given paths.
  std::vector<std::string> arguments(const std::string& test_path,
                                     const std::string& source_path) const;
};
RunInput decode_run_input(std::string_view input);
std::optional<std::string> encode_run_input(const RunInput& options, std::string_view source,
                                            std::string_view test);

}  // namespace tervo::fuzz
