/*
 * Tests the registry by comparing the grammar handles that lookups return with the handle each
 * grammar's sample file gets, so every expectation is an identity check against one reference per
 * grammar. Tables of paths cover file-name parsing, and a separate copy of the extension table
 * covers every row and its near misses. Per-grammar snippets are parsed to show that each
 * reference handle is the grammar its row names. The reference handles are themselves checked to
 * be 17 distinct grammars that stay stable across repeated lookups.
 */
#include "registry.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "syntax_tree.h"

namespace tervo::registry {
namespace {

using namespace std::literals;

// The grammar versions that the checker accepts.
constexpr uint32_t kMinAbiVersion = 13;
// Both bounds are inclusive: EveryExtensionParsesItsLanguage accepts any ABI version from 13
// through 15.
constexpr uint32_t kMaxAbiVersion = 15;

// kNone is the expectation for paths that must find no grammar. It maps to a null handle and has
// no GrammarRow, so row_of must never receive it.
enum class Grammar {
  kNone,
  kC,
  kCpp,
  kCSharp,
  kGo,
  kJava,
  kJavaScript,
  kTypeScript,
  kTsx,
  kPython,
  kRust,
  kPhp,
  kLua,
  kKotlin,
  kScala,
  kSwift,
  kFortran,
  kAda,
};

// One row per grammar. `reported_name` is what ts_language_name must say when
// the grammar carries a name at all (the ABI 14 grammars carry none).
// `function_kind` and `if_kind` are nodes the snippet must yield, so a snippet
// that parses cleanly only because it was swallowed whole (a comment, a
// string) cannot pass. `also_parsed_by` lists the grammars that are supersets
// of this one and so read its snippet as meant too.
struct GrammarRow {
  // The key row_of searches by. Each enumerator except kNone appears in exactly one row.
  Grammar grammar;
  // Names the grammar in failure messages, and is what label_of returns for a handle.
  std::string_view label;
  // The path whose lookup gives this grammar's reference handle, which every other test compares
  // against.
  std::string_view sample_file;
  std::string_view reported_name;
  std::string_view function_kind;
  std::string_view if_kind;
  std::vector<Grammar> also_parsed_by;
  // Parsed by every grammar in SnippetsTellTheGrammarsApart. Only its own grammar and the rows in
  // also_parsed_by may read it as meant.
  std::string_view snippet;
};

// `new` as a plain name keeps C++ from reading the C snippet cleanly.
constexpr std::string_view kCSnippet = R"(static int clamp(int value, int limit) {
    if (value > limit) {
        return limit;
    }
    return value;
}

int main(void) {
    int new = clamp(3, 2);
    return new;
}
)";

// The only if sits inside the template, so the row's if_statement node exists only when the
// template body is parsed.
constexpr std::string_view kCppSnippet = R"(namespace geo {
template <typename T>
T clamp(T value, T limit) {
    if (value > limit) {
        return limit;
    }
    return value;
}
}  // namespace geo

class Box {
 public:
  int size() const { return geo::clamp(size_, 10); }

 private:
  int size_ = 0;
};
)";

// Java's row asks for the same method_declaration kind, so the syntax Java lacks must keep Java
// from reading this as meant.
constexpr std::string_view kCSharpSnippet = R"(namespace Geo
{
    public static class MathUtil
    {
        public static int Clamp(int value, int limit)
        {
            if (value > limit)
            {
                return limit;
            }
            return value;
        }

        public static string Name(string? name) => name ?? "none";
    }
}
)";

// The Go, JavaScript, TypeScript, TSX, Lua, Swift and Kotlin rows all ask for
// function_declaration, so among them the clean-parse check does most of the separating.
constexpr std::string_view kGoSnippet = R"(package geo

func Clamp(value, limit int) int {
	if value > limit {
		return limit
	}
	return value
}
)";

// C# reads `package geo;` as a declaration; the throws clause it cannot read.
constexpr std::string_view kJavaSnippet = R"(package geo;

public class MathUtil {
    public static int clamp(int value, int limit) throws IllegalStateException {
        if (value > limit) {
            return limit;
        }
        return value;
    }
}
)";

// JSX keeps TypeScript from reading it cleanly; TSX reads all of it.
constexpr std::string_view kJavaScriptSnippet = R"(function clamp(value, limit) {
  if (value > limit) {
    return limit;
  }
  return value;
}

export function Label({ text }) {
  return <span>{clamp(text.length, 10)}</span>;
}
)";

// The angle-bracket cast is TypeScript only: TSX reads it as an element.
constexpr std::string_view kTypeScriptSnippet = R"(function clamp(value: number, limit: number): number {
  if (value > limit) {
    return limit;
  }
  return value;
}

const size = <number>clamp(3, 2);
)";

// Has interfaces and type annotations beyond JavaScript and JSX beyond TypeScript. No other
// grammar is declared a reader, so both of those must fail on it.
constexpr std::string_view kTsxSnippet = R"(interface Props {
  text: string;
}

function clamp(value: number, limit: number): number {
  if (value > limit) {
    return limit;
  }
  return value;
}

export function Label({ text }: Props) {
  return <span>{clamp(text.length, 10)}</span>;
}
)";

// Blocks are marked by indentation only. The row expects function_definition, the same kind the C,
// C++, PHP and Scala rows ask for.
constexpr std::string_view kPythonSnippet = R"(def clamp(value, limit):
    if value > limit:
        return limit
    return value


def main():
    return clamp(3, 2)
)";

// The final value without a semicolon is the function's result. The row expects function_item and
// if_expression.
constexpr std::string_view kRustSnippet = R"(fn clamp(value: i32, limit: i32) -> i32 {
    if value > limit {
        return limit;
    }
    value
}
)";

// Starts at <?php because PHP reads any text before that tag as HTML, which would never produce
// the function node.
constexpr std::string_view kPhpSnippet = R"(<?php
function clamp($value, $limit) {
    if ($value > $limit) {
        return $limit;
    }
    return $value;
}
)";

// Blocks close with then and end rather than braces. Like Go's row, Lua's asks for
// function_declaration and if_statement.
constexpr std::string_view kLuaSnippet = R"(local function clamp(value, limit)
  if value > limit then
    return limit
  end
  return value
end

return clamp
)";

// The if is written as a statement, but the row expects an if_expression node for it.
constexpr std::string_view kKotlinSnippet = R"(fun clamp(value: Int, limit: Int): Int {
    if (value > limit) {
        return limit
    }
    return value
}
)";

// Its if is an expression yielding limit or value, which is the if_expression node the row asks
// for.
constexpr std::string_view kScalaSnippet = R"(object Geo {
  def clamp(value: Int, limit: Int): Int = {
    if (value > limit) limit else value
  }
}
)";

constexpr std::string_view kSwiftSnippet = R"(func clamp(_ value: Int, _ limit: Int) -> Int {
    if value > limit {
        return limit
    }
    return value
}
)";

// The result is returned by assigning to the function's own name in both branches of the block if.
constexpr std::string_view kFortranSnippet = R"(module geo
contains
  integer function clamp(value, limit)
    integer, intent(in) :: value, limit
    if (value > limit) then
      clamp = limit
    else
      clamp = value
    end if
  end function clamp
end module geo
)";

// A package body holding one function body. The row asks for subprogram_body and if_statement.
constexpr std::string_view kAdaSnippet = R"(package body Geo is
   function Clamp (Value, Limit : Integer) return Integer is
   begin
      if Value > Limit then
         return Limit;
      end if;
      return Value;
   end Clamp;
end Geo;
)";

// clang-format off
const std::vector<GrammarRow>& grammar_rows() {
  // Built on the first call and kept for the whole process, so the references row_of hands out
  // stay valid. Every loop over grammars follows this row order.
  static const std::vector<GrammarRow> rows = {
      {Grammar::kC,          "C",          "x.c",     "c",          "function_definition",  "if_statement",  {},               kCSnippet},
      {Grammar::kCpp,        "C++",        "x.cpp",   "cpp",        "function_definition",  "if_statement",  {},               kCppSnippet},
      {Grammar::kCSharp,     "C#",         "x.cs",    "c_sharp",    "method_declaration",   "if_statement",  {},               kCSharpSnippet},
      {Grammar::kGo,         "Go",         "x.go",    "go",         "function_declaration", "if_statement",  {},               kGoSnippet},
      {Grammar::kJava,       "Java",       "x.java",  "java",       "method_declaration",   "if_statement",  {},               kJavaSnippet},
      {Grammar::kJavaScript, "JavaScript", "x.js",    "javascript", "function_declaration", "if_statement",  {Grammar::kTsx},   kJavaScriptSnippet},
      {Grammar::kTypeScript, "TypeScript", "x.ts",    "typescript", "function_declaration", "if_statement",  {},               kTypeScriptSnippet},
      {Grammar::kTsx,        "TSX",        "x.tsx",   "tsx",        "function_declaration", "if_statement",  {},               kTsxSnippet},
      {Grammar::kPython,     "Python",     "x.py",    "python",     "function_definition",  "if_statement",  {},               kPythonSnippet},
      {Grammar::kRust,       "Rust",       "x.rs",    "rust",       "function_item",        "if_expression", {},               kRustSnippet},
      {Grammar::kPhp,        "PHP",        "x.php",   "php",        "function_definition",  "if_statement",  {},               kPhpSnippet},
      {Grammar::kLua,        "Lua",        "x.lua",   "lua",        "function_declaration", "if_statement",  {},               kLuaSnippet},
      {Grammar::kKotlin,     "Kotlin",     "x.kt",    "kotlin",     "function_declaration", "if_expression", {},               kKotlinSnippet},
      {Grammar::kScala,      "Scala",      "x.scala", "scala",      "function_definition",  "if_expression", {},               kScalaSnippet},
      {Grammar::kSwift,      "Swift",      "x.swift", "swift",      "function_declaration", "if_statement",  {},               kSwiftSnippet},
      {Grammar::kFortran,    "Fortran",    "x.f90",   "fortran",    "function",             "if_statement",  {},               kFortranSnippet},
      {Grammar::kAda,        "Ada",        "x.adb",   "ada",        "subprogram_body",      "if_statement",  {},               kAdaSnippet},
  };
  return rows;
}
// clang-format on

const GrammarRow& row_of(Grammar grammar) {
  const auto& rows = grammar_rows();
  // A linear search on the grammar field, through a projection.
  const auto found = std::ranges::find(rows, grammar, &GrammarRow::grammar);
  if (found == rows.end()) std::abort();  // every enumerator but kNone has a row
  return *found;
}

// The caller owns what the registry hands out, so every lookup here goes
// through the same owner the analyzer uses.
ts::Language lookup(std::string_view path) { return ts::Language(language_for_file(path)); }

// The handle a grammar's sample file gets, for identity comparisons only: it
// has been released by the time it is returned. The grammar tests further
// down pin each sample handle down.
const TSLanguage* sample_handle(Grammar grammar) {
  // kNone stands for no grammar, so its handle is null, which is what a lookup of an unknown path
  // must return.
  if (grammar == Grammar::kNone) return nullptr;
  // Comparing pointers works because every lookup of one extension returns the same pointer, as
  // RepeatedLookupsGiveTheSameGrammar checks.
  return lookup(row_of(grammar).sample_file).get();
}

std::string_view label_of(const TSLanguage* handle) {
  if (handle == nullptr) return "nothing";
  // Costs one lookup per row until a match, up to 17 per call.
  for (const GrammarRow& row : grammar_rows()) {
    if (sample_handle(row.grammar) == handle) return row.label;
  }
  // Reached by a non-null handle that matches no sample file's handle.
  return "an unknown grammar";
}

// Every field stays false and the tree empty unless parse_with gets as far as a tree.
struct ParseResult {
  bool clean = false;
  bool has_function = false;
  bool has_if = false;
  std::string tree;  // S-expression, for failure messages

  bool read_as_meant() const { return clean && has_function && has_if; }
};

// A pre-order walk of the whole tree under root that stops at the first node whose kind equals
// wanted.
bool contains_kind(TSNode root, std::string_view wanted) {
  ts::Cursor cursor(root);
  TSTreeCursor* c = cursor.get();
  for (;;) {
    if (ts::kind(ts_tree_cursor_current_node(c)) == wanted) return true;
    // Going down first means children are visited before later siblings.
    if (ts_tree_cursor_goto_first_child(c)) continue;
    // With no next sibling, climb until an ancestor has one. If climbing fails, the cursor is back
    // at root, whose subtree is done.
    while (!ts_tree_cursor_goto_next_sibling(c)) {
      if (!ts_tree_cursor_goto_parent(c)) return false;
    }
  }
}

std::string sexp(TSNode node) {
  // ts_node_string returns a malloc'd buffer that the caller must free, hence the unique_ptr with
  // std::free. A null result gives an empty string.
  const std::unique_ptr<char, decltype(&std::free)> text(ts_node_string(node), &std::free);
  return text ? std::string(text.get()) : std::string();
}

ParseResult parse_with(const TSLanguage* language, const GrammarRow& snippet_row) {
  ts::Parser parser(ts_parser_new());
  ParseResult result;
  // A grammar whose ABI version the runtime refuses fails here, leaving every field false and the
  // tree empty.
  if (!ts_parser_set_language(parser.get(), language)) return result;
  const std::string_view text = snippet_row.snippet;
  // There is no old tree, so this is a fresh parse. The length is passed explicitly, so the
  // snippet needs no terminating NUL.
  ts::Tree tree(ts_parser_parse_string(parser.get(), nullptr, text.data(),
                                       static_cast<uint32_t>(text.size())));
  if (!tree) return result;
  const TSNode root = ts_tree_root_node(tree.get());
  // Checks the whole tree, not only the root node itself.
  result.clean = !ts_node_has_error(root);
  result.has_function = contains_kind(root, snippet_row.function_kind);
  result.has_if = contains_kind(root, snippet_row.if_kind);
  result.tree = sexp(root);
  return result;
}

// ---------------------------------------------------------------------------
// File names

struct FileNameRow {
  std::string_view name;
  std::string_view path;
  // kNone means the path must find no grammar at all.
  Grammar expected;
};

// clang-format off
const FileNameRow kFileNames[] = {
    {"file in a directory",                 "src/queue.c",        Grammar::kC},
    {"header is C",                         "include/queue.h",    Grammar::kC},
    {"only the last dot counts",            "a.tar.c",            Grammar::kC},
    {"dot before the extension dot",        "..c",                Grammar::kC},
    {"dot-dot name in a directory",         "dir/..c",            Grammar::kC},
    {"hidden name with an extension",       ".a.c",               Grammar::kC},
    {"absolute path",                       "/usr/src/a.c",       Grammar::kC},
    {"relative to the current directory",   "./a.c",              Grammar::kC},
    {"relative to the parent directory",    "../a.c",             Grammar::kC},
    {"doubled separator",                   "a//b.c",             Grammar::kC},
    {"dotted directory name",               "v1.2/a.c",           Grammar::kC},
    {"non-UTF-8 directory",                 "\xff\xfe/a.c",       Grammar::kC},
    {"non-UTF-8 stem",                      "\xff.c",             Grammar::kC},
    {"backslash is not a separator",        "src\\.c",            Grammar::kC},
    {"trailing backslash is a name byte",   "x.c\\",              Grammar::kNone},
    {"NUL in the stem",                     "a\0b.c"sv,           Grammar::kC},

    {"C++ cc",                              "x.cc",               Grammar::kCpp},
    {"C++ cpp",                             "x.cpp",              Grammar::kCpp},
    {"C++ cxx",                             "x.cxx",              Grammar::kCpp},
    {"C++ hpp",                             "x.hpp",              Grammar::kCpp},
    {"C++ hxx",                             "x.hxx",              Grammar::kCpp},
    {"hh is not in the table",              "x.hh",               Grammar::kNone},
    {"upper-case C",                        "x.C",                Grammar::kNone},
    {"upper-case H",                        "x.H",                Grammar::kNone},
    {"upper-case CPP",                      "x.CPP",              Grammar::kNone},
    {"c++ is not in the table",             "x.c++",              Grammar::kNone},
    {"cp is a prefix of cpp",               "x.cp",               Grammar::kNone},

    {"Fortran lower case",                  "m.f90",              Grammar::kFortran},
    {"Fortran upper case",                  "m.F90",              Grammar::kFortran},
    {"Fortran 2008 upper case",             "m.F08",              Grammar::kFortran},
    {"fixed-form f",                        "m.f",                Grammar::kNone},
    {"fixed-form F",                        "m.F",                Grammar::kNone},
    {"for is not in the table",             "m.for",              Grammar::kNone},
    {"f77 is not in the table",             "m.f77",              Grammar::kNone},

    {"Scala script",                        "build.sc",           Grammar::kScala},
    {"Scala source",                        "Main.scala",         Grammar::kScala},
    {"Kotlin script",                       "build.kts",          Grammar::kKotlin},
    {"Kotlin source",                       "Main.kt",            Grammar::kKotlin},
    {"upper-case Scala",                    "Main.Scala",         Grammar::kNone},

    {"JavaScript module",                   "app.mjs",            Grammar::kJavaScript},
    {"CommonJS module",                     "app.cjs",            Grammar::kJavaScript},
    {"JSX is JavaScript",                   "app.jsx",            Grammar::kJavaScript},
    {"TSX",                                 "app.tsx",            Grammar::kTsx},
    {"TypeScript",                          "app.ts",             Grammar::kTypeScript},
    {"declaration file is TypeScript",      "app.d.ts",           Grammar::kTypeScript},
    {"upper-case JS",                       "app.JS",             Grammar::kNone},

    {"no dot",                              "Makefile",           Grammar::kNone},
    {"only dot is the first character",     ".h",                 Grammar::kNone},
    {"dotfile",                             ".bashrc",            Grammar::kNone},
    {"dotfile in a directory",              "dir/.c",             Grammar::kNone},
    {"ends in a dot",                       "name.",              Grammar::kNone},
    {"extension then a dot",                "a.c.",               Grammar::kNone},
    {"dot in a directory name",             "dir.c/file",         Grammar::kNone},
    {"dot in a directory, dotless file",    "a.c/Makefile",       Grammar::kNone},

    {"trailing separator",                  "dir/x.py/",          Grammar::kPython},
    {"trailing separators",                 "dir/x.py//",         Grammar::kPython},
    {"trailing dot component",              "dir/x.py/.",         Grammar::kPython},
    {"trailing dot components",             "dir/x.py/././/",     Grammar::kPython},
    {"directory named like a C file",       "src/dir.c/",         Grammar::kC},
    {"ends in dot-dot",                     "dir/x.py/..",        Grammar::kNone},
    {"ends in dot-dot and a separator",     "dir/x.c/../",        Grammar::kNone},
    {"ends in dot-dot and a dot",           "x.c/../.",           Grammar::kNone},
    {"only dot-dot",                        "..",                 Grammar::kNone},
    {"only a dot",                          ".",                  Grammar::kNone},
    {"only a separator",                    "/",                  Grammar::kNone},
    {"empty path",                          "",                   Grammar::kNone},

    {"six bytes",                           "x.scalaa",           Grammar::kNone},
    {"much longer",                         "x.javascript",       Grammar::kNone},
    {"longer by a known prefix",            "x.swift2",           Grammar::kNone},
    {"trailing space",                      "x.c ",               Grammar::kNone},
    {"leading space",                       "x. c",               Grammar::kNone},
    {"trailing newline",                    "x.c\n",              Grammar::kNone},
    {"trailing NUL",                        "x.c\0"sv,            Grammar::kNone},
    {"NUL before the extension",            "x.\0c"sv,            Grammar::kNone},

    {"invalid byte",                        "x.\xff",             Grammar::kNone},
    {"invalid byte after a known one",      "x.c\xff",            Grammar::kNone},
    {"truncated sequence",                  "x.p\xc3",            Grammar::kNone},
    {"overlong encoding of 'c'",            "x.\xc1\xa3",         Grammar::kNone},
    {"valid non-ASCII",                     "x.\xc3\xa7",         Grammar::kNone},
};
// clang-format on

TEST(LanguageForFile, FileNames) {
  for (const FileNameRow& row : kFileNames) {
    SCOPED_TRACE(row.name);
    // Both sides are compared as pointers, so a path expecting C passes only if it yields the same
    // handle as x.c.
    const ts::Language language = lookup(row.path);
    const TSLanguage* expected = sample_handle(row.expected);
    // label_of turns both pointers into grammar names, so a failure reads like "got C++, want C".
    EXPECT_EQ(language.get(), expected)
        << "got " << label_of(language.get()) << ", want " << label_of(expected);
  }
}

// ---------------------------------------------------------------------------
// The extension table

struct ExtensionRow {
  std::string_view extension;
  Grammar grammar;
};

// clang-format off
constexpr ExtensionRow kExtensions[] = {
    {"c",   Grammar::kC},          {"h",     Grammar::kC},
    {"cc",  Grammar::kCpp},        {"cpp",   Grammar::kCpp},        {"cxx", Grammar::kCpp},
    {"hpp", Grammar::kCpp},        {"hxx",   Grammar::kCpp},
    {"cs",  Grammar::kCSharp},
    {"go",  Grammar::kGo},
    {"java", Grammar::kJava},
    {"js",  Grammar::kJavaScript}, {"mjs",   Grammar::kJavaScript}, {"cjs", Grammar::kJavaScript},
    {"jsx", Grammar::kJavaScript},
    {"ts",  Grammar::kTypeScript},
    {"tsx", Grammar::kTsx},
    {"py",  Grammar::kPython},
    {"rs",  Grammar::kRust},
    {"php", Grammar::kPhp},
    {"lua", Grammar::kLua},
    {"kt",  Grammar::kKotlin},     {"kts",   Grammar::kKotlin},
    {"sc",  Grammar::kScala},      {"scala", Grammar::kScala},
    {"swift", Grammar::kSwift},
    {"f90", Grammar::kFortran},    {"f95",   Grammar::kFortran},    {"f03", Grammar::kFortran},
    {"f08", Grammar::kFortran},    {"F90",   Grammar::kFortran},    {"F95", Grammar::kFortran},
    {"F03", Grammar::kFortran},    {"F08",   Grammar::kFortran},
    {"adb", Grammar::kAda},        {"ada",   Grammar::kAda},        {"ads", Grammar::kAda},
};
// clang-format on
static_assert(std::size(kExtensions) == 36);

// Puts the extension after a plain directory and stem, so only the extension decides the lookup:
// "cpp" gives "dir/sample.cpp".
std::string file_for(std::string_view extension) { return "dir/sample." + std::string(extension); }

// Each extension parses its own language: the grammar must be loadable and
// must read the snippet with no ERROR or missing node.
TEST(LanguageForFile, EveryExtensionParsesItsLanguage) {
  for (const ExtensionRow& row : kExtensions) {
    SCOPED_TRACE(file_for(row.extension));
    const GrammarRow& grammar = row_of(row.grammar);
    const ts::Language language = lookup(file_for(row.extension));
    // ASSERT ends the whole test at the first extension that finds nothing, because the checks
    // below would use a null handle.
    ASSERT_NE(language, nullptr);
    // Shows the extension reached the same grammar as that grammar's sample file, not merely some
    // grammar.
    EXPECT_EQ(label_of(language.get()), grammar.label);

    // Read from the handle the lookup returned, so a grammar built for a runtime outside the range
    // fails here, with its extension in the trace.
    const uint32_t version = ts_language_abi_version(language.get());
    EXPECT_GE(version, kMinAbiVersion);
    EXPECT_LE(version, kMaxAbiVersion);

    const ParseResult parsed = parse_with(language.get(), grammar);
    EXPECT_TRUE(parsed.clean) << parsed.tree;
    EXPECT_TRUE(parsed.has_function) << grammar.function_kind << " missing in " << parsed.tree;
    EXPECT_TRUE(parsed.has_if) << grammar.if_kind << " missing in " << parsed.tree;
  }
}

// Compares the registry against this file's own copy of the table, so adding, dropping or
// reordering a registry row fails here.
TEST(KnownExtensions, ListTheTableInOrder) {
  std::vector<std::string_view> expected;
  for (const ExtensionRow& row : kExtensions) expected.push_back(row.extension);
  const std::span<const std::string_view> known = known_extensions();
  EXPECT_EQ(std::vector<std::string_view>(known.begin(), known.end()), expected);
}

std::string swap_case(std::string_view text) {
  std::string swapped(text);
  for (char& c : swapped) {
    // Cast to unsigned char first, because the <cctype> functions accept only unsigned char values
    // or EOF. Non-letters come back unchanged.
    const auto byte = static_cast<unsigned char>(c);
    c = static_cast<char>(std::isupper(byte) ? std::tolower(byte) : std::toupper(byte));
  }
  return swapped;
}

// What the table says about an extension: the only source of expectations
// for the near misses below, so that "kts" next to "kt" or "F90" next to
// "f90" are expected to match and everything else is not.
Grammar table_grammar(std::string_view extension) {
  // Searches this file's table, not the registry's, so the expectation comes from a separate copy.
  const auto found = std::ranges::find(kExtensions, extension, &ExtensionRow::extension);
  // Returns kNone when the extension is absent, which maps to the null handle the lookup must then
  // return.
  return found == std::end(kExtensions) ? Grammar::kNone : found->grammar;
}

// Matching is whole-string and case-sensitive: no prefix, no suffix, no
// folding, no trimming.
TEST(LanguageForFile, NearMissesOfEveryExtension) {
  // Every row yields its own eight near misses, 36 times 8 lookups in all.
  for (const ExtensionRow& row : kExtensions) {
    const std::string ext(row.extension);
    // For "c", dropping the last byte gives "" and doubling gives "cc", which table_grammar
    // expects to be C++. For "js", adding x gives "jsx", still JavaScript, while for "ts" it gives
    // "tsx", which is TSX.
    const std::string near_misses[] = {
        swap_case(ext), ext.substr(0, ext.size() - 1), ext + "x", "x" + ext,
        ext + ext,      " " + ext,                     ext + " ", ext + "\t",
    };
    for (const std::string& variant : near_misses) {
      SCOPED_TRACE("extension \"" + variant + "\" near \"" + ext + "\"");
      const ts::Language language = lookup(file_for(variant));
      // An empty variant makes the path end in a dot, whose empty extension matches no row, and
      // table_grammar agrees.
      const TSLanguage* expected = sample_handle(table_grammar(variant));
      EXPECT_EQ(language.get(), expected)
          << "got " << label_of(language.get()) << ", want " << label_of(expected);
    }
  }
}

// ---------------------------------------------------------------------------
// The grammars behind the sample files

// The sample handles anchor every comparison above, so they must be 17
// different grammars, each the one its row names.
TEST(LanguageForFile, SampleFilesNameSeventeenDifferentGrammars) {
  std::vector<const TSLanguage*> seen;
  for (const GrammarRow& row : grammar_rows()) {
    SCOPED_TRACE(row.label);
    // ASSERT stops the test at the first sample file that finds nothing, because later checks
    // would compare a null handle.
    const TSLanguage* handle = sample_handle(row.grammar);
    ASSERT_NE(handle, nullptr);
    // Each handle must be new, so no two sample files share a grammar.
    EXPECT_EQ(std::ranges::count(seen, handle), 0);
    seen.push_back(handle);
    // Grammars that carry no name return null here, and then only the identity checks apply.
    if (const char* name = ts_language_name(handle)) {
      EXPECT_EQ(name, row.reported_name);
    }
  }
  // 17 is one per Grammar enumerator other than kNone.
  EXPECT_EQ(seen.size(), 17u);
}

// Each snippet is read as meant (no error, and its function and if nodes
// present) by its own grammar and by no other except a declared superset, so
// the parse in EveryExtensionParsesItsLanguage shows that the extension
// reached the right grammar. A clean tree alone proves little: PHP reads any
// text before "<?php" as HTML, and Scala reads several other snippets.
TEST(LanguageForFile, SnippetsTellTheGrammarsApart) {
  // Every snippet against every grammar: 17 by 17, or 289 parses.
  for (const GrammarRow& snippet : grammar_rows()) {
    for (const GrammarRow& reader : grammar_rows()) {
      SCOPED_TRACE(std::string(snippet.label) + " snippet read as " + std::string(reader.label));
      // For example, the JavaScript snippet must be read as meant by JavaScript and TSX and by
      // nothing else, TypeScript included.
      const bool expected = reader.grammar == snippet.grammar ||
                            std::ranges::count(snippet.also_parsed_by, reader.grammar) > 0;
      // The reader grammar comes through its sample file, so these are the same handles the other
      // tests compare against.
      const ts::Language language = lookup(reader.sample_file);
      const ParseResult parsed = parse_with(language.get(), snippet);
      EXPECT_EQ(parsed.read_as_meant(), expected) << parsed.tree;
    }
  }
}

// ---------------------------------------------------------------------------
// Repeated lookups

TEST(LanguageForFile, RepeatedLookupsGiveTheSameGrammar) {
  const ts::Language first = lookup("a.c");
  const ts::Language second = lookup("a.c");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());

  for (const ExtensionRow& row : kExtensions) {
    SCOPED_TRACE(row.extension);
    const std::string path = file_for(row.extension);
    const ts::Language once = lookup(path);
    const ts::Language again = lookup(path);
    EXPECT_EQ(once.get(), again.get());
    // Also ties each extension to its grammar's sample handle, so "hpp" must give the very handle
    // that "x.cpp" gives.
    EXPECT_EQ(once.get(), sample_handle(row.grammar));
  }
}

// A lookup that found nothing leaves the next one unaffected.
TEST(LanguageForFile, MissDoesNotDisturbLaterLookups) {
  const ts::Language before = lookup("x.rs");
  // The two misses fail at different steps: "x.hh" gets an extension that matches no row, while
  // ".." gets no file name at all.
  EXPECT_EQ(lookup("x.hh"), nullptr);
  EXPECT_EQ(lookup(".."), nullptr);
  // The earlier handle must come back, so a miss leaves nothing behind that changes later results.
  EXPECT_EQ(lookup("x.rs").get(), before.get());
}

// ---------------------------------------------------------------------------
// file_extension

struct ExtensionOfRow {
  std::string_view name;
  std::string_view path;
  // nullopt when the path has no usable name or its name has no extension dot, and an empty view
  // when the name ends in a dot, as in "name.".
  std::optional<std::string_view> expected;
};

// The empty extension and no extension both match nothing, but they are
// different answers.
// clang-format off
const ExtensionOfRow kExtensionOf[] = {
    {"plain",                     "a.c",             "c"},
    {"last dot only",             "a.tar.gz",        "gz"},
    {"dot-dot name",              "..c",             "c"},
    {"ends in a dot",             "name.",           ""},
    {"no dot",                    "Makefile",        std::nullopt},
    {"leading dot only",          ".bashrc",         std::nullopt},
    {"dot in a directory",        "dir.c/file",      std::nullopt},
    {"trailing dot component",    "dir/x.py/.",      "py"},
    {"trailing separator",        "x.py/",           "py"},
    {"ends in dot-dot",           "x.py/..",         std::nullopt},
    {"empty",                     "",                std::nullopt},
    {"long extension kept whole", "x.javascript",    "javascript"},
    {"bytes kept as they are",    "x.c\xff",         "c\xff"},
};
// clang-format on

TEST(FileExtension, TakesTheTextAfterTheFileNamesLastDot) {
  for (const ExtensionOfRow& row : kExtensionOf) {
    SCOPED_TRACE(row.name);
    // Comparing optionals checks presence as well as content, so "" against nullopt fails.
    EXPECT_EQ(file_extension(row.path), row.expected);
  }
}

}  // namespace
}  // namespace tervo::registry
