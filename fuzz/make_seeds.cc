// Writes the seed corpus of every fuzz target from sample files, in the input
// shape each target reads: tervo-fuzz-seeds <corpus root> <file or dir>...
// Each seed is decoded again before it is written, so a seed that the target
// would read differently stops the tool.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "registry.h"

namespace tervo::fuzz {
namespace {

namespace fs = std::filesystem;

struct Sample {
  std::string label;  // the path with separators flattened, unique per sample
  std::string extension;
  std::string bytes;
  fs::path directory;
  std::string file_name;
};

// Command lines worth starting from: every option spelling, the odd words
// the parser must refuse, and help and version.
const std::vector<std::vector<std::string>> kCommandLines = {
    {"tervo-test-complexity", "test_a.c", "a.c"},
    {"tervo-test-complexity", "-t", "0.5", "-b", "1.0", "-l", "error", "-v", "test_a.c", "a.c"},
    {"tervo-test-complexity", "--threshold=0.7", "--boundary-threshold=0.8", "--level=warn",
     "--no-check-boundaries", "--verbose", "test_a.c", "a.c"},
    {"tervo-test-complexity", "-vt0.5", "-b=1e-1", "-lerror", "--", "-test_a.c", "a.c"},
    {"tervo-test-complexity", "test_a.c", "a.c", "-t", "nan", "-b", "-inf"},
    {"tervo-test-complexity", "-t", "-0.5", "test_a.c", "a.c"},
    {"tervo-test-complexity", "--threshold=", "test_a.c", "a.c"},
    {"tervo-test-complexity", "-t", "0x1", "test_a.c", "a.c"},
    {"tervo-test-complexity", "--verbos", "--thresold", "--foo", "test_a.c", "a.c"},
    {"tervo-test-complexity", "-v", "-v", "-t", "1", "-t", "2", "test_a.c", "a.c", "c.c"},
    {"tervo-test-complexity", "--verbose=yes", "--level", "test_a.c"},
    {"tervo-test-complexity", "a\xff.c", "b.c"},
    {"dir/check-tests", "a.c"},
    {"tervo-test-complexity", "--help", "-t", "abc"},
    {"tervo-test-complexity", "-t", "abc", "-h"},
    {"tervo-test-complexity", "-V"},
    {"tervo-test-complexity", "-x\xc3\xa9"},
};

bool is_c(const Sample& sample) { return sample.extension == "c" || sample.extension == "h"; }

std::vector<Sample> collect(const std::vector<fs::path>& roots) {
  // Each file with the path that names its seeds: from the given
  // directory's own name down.
  std::vector<std::pair<fs::path, fs::path>> files;
  for (const fs::path& root : roots) {
    if (fs::is_regular_file(root)) files.emplace_back(root, root.filename());
    if (!fs::is_directory(root)) continue;
    fs::path top = root.lexically_normal();
    if (!top.has_filename()) top = top.parent_path();  // "dir/" names "dir"
    top = top.filename();
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      files.emplace_back(entry.path(), top / entry.path().lexically_relative(root));
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Sample> samples;
  for (const auto& [file, name] : files) {
    const std::string path = file.string();  // the extension is a view into it
    const auto extension = registry::file_extension(path);
    if (!extension) continue;
    std::ifstream in(file, std::ios::binary);
    std::string label = name.string();
    std::replace(label.begin(), label.end(), '/', '_');
    samples.push_back(Sample{label, std::string(*extension),
                             std::string(std::istreambuf_iterator<char>(in), {}),
                             file.parent_path(), file.filename().string()});
  }
  return samples;
}

void write_seed(const fs::path& directory, const std::string& name, const std::string& bytes) {
  fs::create_directories(directory);
  std::ofstream out(directory / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  require(static_cast<bool>(out), "cannot write seed " + (directory / name).string());
}

void seed_analysis(const fs::path& root, const std::vector<Sample>& samples) {
  for (const Sample& sample : samples) {
    const auto seed = encode_source_file(sample.extension, sample.bytes);
    if (!seed) continue;  // an extension no grammar reads
    const SourceFile decoded = decode_source_file(*seed);
    require(decoded.bytes == sample.bytes && decoded.path.ends_with("." + sample.extension),
            "source seed does not decode back: " + sample.label);
    write_seed(root / "analyze_source", sample.label, *seed);
  }
}

// A test file "test_X.c" goes with every other C file of its directory.
bool is_test_of(const Sample& test, const Sample& source) {
  return test.directory == source.directory && test.file_name.starts_with("test_") &&
         !source.file_name.starts_with("test_");
}

void seed_pair(const fs::path& root, const std::string& name, std::string_view source, std::string_view test) {
  const auto pair = encode_text_pair(source, test);
  if (!pair) return;  // a NUL byte in the source cannot be split back
  const TextPair decoded = decode_text_pair(*pair);
  require(decoded.source == source && decoded.test == test, "pair seed does not decode back: " + name);
  write_seed(root / "boundary", name, *pair);

  for (const RunInput options : {RunInput{}, RunInput{.verbose = true, .level_error = true, .files = {}}}) {
    const auto run = encode_run_input(options, source, test);
    const RunInput back = decode_run_input(*run);
    require(back.verbose == options.verbose && back.level_error == options.level_error &&
                back.files.source == source && back.files.test == test,
            "run seed does not decode back: " + name);
    write_seed(root / "run", name + (options.verbose ? ".verbose" : ""), *run);
  }
}

void seed_pairs(const fs::path& root, const std::vector<Sample>& samples) {
  for (const Sample& source : samples) {
    if (!is_c(source)) continue;
    seed_pair(root, source.label, source.bytes, source.bytes);
    for (const Sample& test : samples) {
      if (is_c(test) && is_test_of(test, source)) {
        seed_pair(root, "pair_" + source.label + "_" + test.file_name, source.bytes, test.bytes);
      }
    }
  }
}

void seed_command_lines(const fs::path& root) {
  for (size_t i = 0; i < kCommandLines.size(); ++i) {
    const auto seed = encode_words(kCommandLines[i]);
    require(seed && decode_words(*seed) == kCommandLines[i], "command-line seed does not decode back");
    write_seed(root / "command_line", "words_" + std::to_string(i), *seed);
  }
}

}  // namespace
}  // namespace tervo::fuzz

int main(int argc, char** argv) {
  using namespace tervo::fuzz;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus root> <file or directory>...\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  const std::vector<Sample> samples = collect({argv + 2, argv + argc});
  seed_analysis(root, samples);
  seed_pairs(root, samples);
  seed_command_lines(root);
  std::printf("%zu sample files seeded into %s\n", samples.size(), root.c_str());
  return 0;
}
