// Times the boundary scan of a large C source against parsing the same source
// with tree-sitter, the cost the checker pays anyway for every file.
//
//   boundary-bench [--megabytes N] [--runs N] [SOURCE.c]
//   boundary-bench --hostile [--scale N]
//
// Without SOURCE.c it writes a generated C file of N megabytes (default 10) to
// a temporary file and removes it afterwards. --hostile instead times single
// long lines built to make a backtracking scan slow or give up, each N times
// its usual size (default 1); a linear scan grows with N, not with N squared.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary.h"
#include "file_io.h"
#include "registry.h"
#include "syntax_tree.h"

namespace {

// Settings taken from the command line; each default holds when its flag is absent, and scale is
// read only in hostile mode.
struct Options {
  size_t megabytes = 10;
  int runs = 5;
  std::string source;  // empty: generate one
  bool hostile = false;
  size_t scale = 1;
};

// One function's worth of C with every kind of boundary the scan looks for,
// varied by `i` so that values and names differ.
std::string chunk(size_t i) {
  const std::string n = std::to_string(i);
  // Varies the limit in the first check between chunks, e.g. i = 1234 gives 234.
  const std::string small = std::to_string(i % 500);
  return "/* Part " + n + ": limits and checks, \"quoted\" text. */\n"
         "#define MAX_ITEMS_" + n + " " + std::to_string(i % 1000) + "\n"
         "#define BUFFER_MIN_" + n + " " + std::to_string(i % 50) + "\n"
         "static uint8_t level_" + n + " = 0;\n"
         "static int16_t offset_" + n + ";\n"
         "static const char *name_" + n + " = \"sensor\";\n"
         "\n"
         "int process_" + n + "(uint32_t count, char *out, int32_t delta)\n"
         "{\n"
         "    int8_t step = -1;\n"
         "    if (count > " + small + ") {\n"
         "        return -1;\n"
         "    }\n"
         "    if (" + std::to_string(i % 7) + " <= delta) {\n"
         "        out[0] = 'x';\n"
         "    }\n"
         "    for (int k = 0; k < 10; k++) {\n"
         "        level_" + n + " += (uint8_t)k * 0x1F;\n"
         "    }\n"
         "    if (name_" + n + " == NULL || out == NULL) return 0;\n"
         "    return (int)count - delta + step;\n"
         "}\n\n";
}

std::string generated_source(size_t megabytes) {
  // For the default of 10 this is 10,485,760 bytes. The loop below stops only once the size
  // reaches it, so the text overshoots by up to one chunk.
  const size_t target = megabytes * 1024 * 1024;
  std::string text = "#include <stdint.h>\n#include <stddef.h>\n\n";
  for (size_t i = 0; text.size() < target; ++i) text += chunk(i);
  return text;
}

// A generated file that removes itself.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& text) {
    // The process id in the name keeps two benches running at the same time from writing the same
    // file.
    path_ = (std::filesystem::temp_directory_path() /
             ("boundary_bench_" + std::to_string(::getpid()) + ".c"))
                .string();
    // The unnamed stream is closed at the end of this statement, so the whole text is on disk
    // before the path is handed out.
    std::ofstream(path_, std::ios::binary) << text;
  }
  // The file goes away when this object is destroyed, which in main is when the optional holding
  // it goes out of scope.
  ~TemporaryFile() { std::filesystem::remove(path_); }
  // Copying is deleted so that two objects never remove the same path.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Median wall time of `runs` calls, in milliseconds.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    // steady_clock never goes backwards, so a clock change during a run cannot yield a negative
    // time.
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  // parse_options rejects a runs value below 1, so times is never empty here. For an even count
  // this takes the upper of the two middle times: 4 runs give index 2.
  return times[times.size() / 2];
}

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "boundary-bench: %s\n", message.c_str());
  std::exit(1);
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A value flag with nothing after it fails this test. It then drops to the usage error,
    // because it starts with "-".
    if ((arg == "--megabytes" || arg == "--runs" || arg == "--scale") && i + 1 < argc) {
      // atoi gives 0 for text that is not a number, so "--runs abc" is rejected as not positive.
      const int value = std::atoi(argv[++i]);
      if (value <= 0) fail(arg + " takes a positive number");
      if (arg == "--runs") options.runs = value;
      else if (arg == "--scale") options.scale = static_cast<size_t>(value);
      else options.megabytes = static_cast<size_t>(value);
    } else if (arg == "--hostile") {
      options.hostile = true;
    } else if (!arg.starts_with("-") && options.source.empty()) {
      options.source = arg;
    } else {
      fail("usage: boundary-bench [--megabytes N] [--runs N] [SOURCE.c] | --hostile [--scale N]");
    }
  }
  return options;
}

// ---------------------------------------------------------------------------
// Hostile lines

std::string repeat(std::string_view piece, size_t times) {
  std::string text;
  // Reserving the final size means the loop never reallocates. "MAX" times 2,584 is 7,752 bytes in
  // one allocation.
  text.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// One timed line: name is printed, in_source picks which detector call runs, and text builds the
// line for a given scale.
struct HostileShape {
  const char* name;
  bool in_source;  // detect_boundaries, else analyze_test_coverage
  std::function<std::string(size_t scale)> text;
};

std::vector<HostileShape> hostile_shapes() {
  constexpr size_t kMillion = 1000000;
  return {
      {"#define + 2,584 x MAX", true,
       [](size_t k) { return "#define " + repeat("MAX", 2584 * k); }},
      {"#define + 10M word + 5 (no MAX)", true,
       [](size_t k) { return "#define " + std::string(10 * kMillion * k, 'x') + " 5"; }},
      {"#define MAX + 10M blanks", true,
       [](size_t k) { return "#define MAX" + std::string(10 * kMillion * k, ' ') + ";"; }},
      {"uint8_t + 5M blanks + 5M x", true,
       [](size_t k) {
         // With scale 2 this is 7 + 10,000,000 + 10,000,000 bytes: the type name, the blanks, then
         // the letters.
         return "uint8_t" + std::string(5 * kMillion * k, ' ') + std::string(5 * kMillion * k, 'x');
       }},
      {"10M word + uint8_t a;", true,
       [](size_t k) { return std::string(10 * kMillion * k, 'x') + "uint8_t a;"; }},
      {"if( + 10M blanks", true,
       [](size_t k) { return "if(" + std::string(10 * kMillion * k, ' '); }},
      {"if( + 10M word", true,
       [](size_t k) { return "if(" + std::string(10 * kMillion * k, 'x'); }},
      {"if( + 10M digits", true,
       [](size_t k) { return "if(" + std::string(10 * kMillion * k, '7'); }},
      {"5M x if(", true, [](size_t k) { return repeat("if(", 5 * kMillion * k); }},
      {"char + 10M stars", true,
       [](size_t k) { return "char" + std::string(10 * kMillion * k, '*') + ";"; }},
      {"const + 10M blanks", true,
       [](size_t k) { return "const" + std::string(10 * kMillion * k, ' ') + ";"; }},
      {"10M word + char *p", true,
       [](size_t k) { return std::string(10 * kMillion * k, 'x') + "char *p;"; }},
      {"0x + 10M hex digits + g", false,
       [](size_t k) { return "0x" + std::string(10 * kMillion * k, 'F') + "g"; }},
      {"10M minus signs", false, [](size_t k) { return std::string(10 * kMillion * k, '-'); }},
      {"2M x NULL_", false, [](size_t k) { return repeat("NULL_", 2 * kMillion * k); }},
      {"1M digits + letter", false,
       [](size_t k) { return std::string(kMillion * k, '1') + "x"; }},
  };
}

int run_hostile(const Options& options) {
  std::printf("hostile lines at %zu x their usual size, one run each\n", options.scale);
  for (const HostileShape& shape : hostile_shapes()) {
    const std::string text = shape.text(options.scale);
    std::string outcome;
    // One run per shape, so the "median" is that single time. The detector is built inside the
    // timed work, so its construction is counted too.
    const double ms = median_ms(1, [&] {
      tervo::BoundaryDetector detector;
      if (shape.in_source) {
        const auto found = detector.detect_boundaries_in_text(text);
        // The pointer count is read from the detector's member after the call, since the returned
        // value carries only the integer boundaries.
        outcome = found ? std::to_string(found->size()) + " integer, " +
                              std::to_string(detector.pointer_boundaries.size()) + " pointer"
                        : "error: " + found.error().message;
      } else {
        const auto analysis = detector.analyze_test_coverage_of_text(text);
        outcome = analysis ? std::to_string(analysis->test_values.size()) + " values"
                           : "error: " + analysis.error().message;
      }
    });
    // Sizes here are in decimal megabytes (1e6 bytes), unlike main's summary, which divides by
    // 1024 × 1024.
    std::printf("%-34s %7.1f MB %10.1f ms  %s\n", shape.name,
                static_cast<double>(text.size()) / 1e6, ms, outcome.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  // Hostile mode returns before any source is generated or read.
  if (options.hostile) return run_hostile(options);
  // Declared in main's scope so the generated file outlives every timed run below, which reads it
  // by path.
  std::optional<TemporaryFile> generated;
  std::string path = options.source;
  if (path.empty()) {
    generated.emplace(generated_source(options.megabytes));
    path = generated->path();
  }
  // The text is read once for the tree-sitter timing. The two detector timings pass the path
  // instead, so their times include reading the file.
  const auto text = tervo::read_file_text(path);
  if (!text) fail(text.error().message);

  // Overwritten on every run; the printed counts come from the last run, and each run sees the
  // same input.
  size_t boundaries = 0;
  size_t pointers = 0;
  const double detect = median_ms(options.runs, [&] {
    tervo::BoundaryDetector detector;
    const auto found = detector.detect_boundaries(path);
    if (!found) fail(found.error().message);
    boundaries = detector.boundary_values.size();
    pointers = detector.pointer_boundaries.size();
  });

  size_t test_values = 0;
  const double coverage = median_ms(options.runs, [&] {
    // Only analyze_test_coverage is called here, and it works on a const detector.
    const tervo::BoundaryDetector detector;
    const auto analysis = detector.analyze_test_coverage(path);
    if (!analysis) fail(analysis.error().message);
    test_values = analysis->test_values.size();
  });

  size_t nodes = 0;
  const double parse = median_ms(options.runs, [&] {
    // Parser and language are created inside each run, so their setup is part of the parse time
    // compared below.
    tervo::ts::Parser parser(ts_parser_new());
    tervo::ts::Language language(tervo::registry::language_for_file("x.c"));
    ts_parser_set_language(parser.get(), language.get());
    tervo::ts::Tree tree(ts_parser_parse_string(parser.get(), nullptr, text->data(),
                                                static_cast<uint32_t>(text->size())));
    if (!tree) fail("tree-sitter returned no tree");
    // ts_node_descendant_count includes the root node itself.
    nodes = ts_node_descendant_count(ts_tree_root_node(tree.get()));
  });

  // Reports "generated" rather than the temporary path when no source was given.
  std::printf("source: %s (%.1f MB, %zu bytes)\n", options.source.empty() ? "generated" : path.c_str(),
              static_cast<double>(text->size()) / (1024.0 * 1024.0), text->size());
  std::printf("runs per measurement: %d (median shown)\n", options.runs);
  std::printf("detect_boundaries (read + 13 patterns): %9.1f ms  (%zu integer, %zu pointer)\n",
              detect, boundaries, pointers);
  std::printf("analyze_test_coverage (read + 3 scans): %9.1f ms  (%zu distinct values)\n",
              coverage, test_values);
  std::printf("tree-sitter C parse:                    %9.1f ms  (%zu nodes)\n", parse, nodes);
  // A value above 1 means boundary detection took longer than parsing the same file. For example,
  // 300 ms against 150 ms prints 2.00.
  std::printf("boundary detection / parse:             %9.2f\n", detect / parse);
  return 0;
}
