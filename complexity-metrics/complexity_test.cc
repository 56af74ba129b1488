/*
 * Tests both complexity metrics by parsing short snippets in many grammars, finding a start node
 * by its kind, and comparing the two results with expected pairs from tables of cases. The same
 * case tables feed expect_cases and a test that checks the definition walk agrees with the node
 * metrics on every snippet. Separate tests cover push_children_cognitive directly. Others build
 * trees about 100,000 levels deep, to show that neither walk needs the call stack and that the
 * cognitive sum wraps modulo 2^32. The last group checks the exported rule tables against the
 * symbol lists of every grammar.
 */
#include "complexity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "syntax_tree.h"
#include "test_snippet.h"

namespace tervo::complexity {
namespace {

using testing::expect_walk_agrees_with_node_metrics;
using testing::ParsedSnippet;

// Both metrics held as one value, so a single EXPECT_EQ compares the pair and reports both numbers
// when either one differs.
struct Metrics {
  // 1 plus the decision points, as calculate_mccabe_complexity returns it.
  uint32_t cyclomatic;
  // Flow breaks weighted by nesting, as calculate_cognitive_complexity returns it; wraps modulo
  // 2^32 just as the function's result does.
  uint32_t cognitive;
  // Defaulted equality compares both fields member by member, which is what EXPECT_EQ in
  // expect_cases and the deep-tree tests relies on.
  bool operator==(const Metrics&) const = default;
};

// Lets gtest print a Metrics in failure messages instead of a raw byte dump.
std::ostream& operator<<(std::ostream& out, const Metrics& metrics) {
  return out << "{cyclomatic " << metrics.cyclomatic << ", cognitive " << metrics.cognitive << "}";
}

// Both metrics of the first `start_kind` node of the parsed snippet.
std::optional<Metrics> measure(std::string_view file_name, std::string source,
                               std::string_view start_kind) {
  // The snippet takes ownership of the moved source, and the measured node and source view are
  // used only while it lives, so both metrics are computed before it goes out of scope.
  const ParsedSnippet snippet(file_name, std::move(source));
  // A failed parse gives nullopt, which expect_cases reports through its ASSERT instead of
  // comparing against a made-up count.
  if (!snippet.parsed()) return std::nullopt;
  const auto start = snippet.first_of_kind(start_kind);
  // No node of the requested kind also gives nullopt, so a misspelled start_kind in a row fails
  // loudly rather than measuring some other node.
  if (!start) return std::nullopt;
  // Both metrics are taken from the same start node and source, so each row checks the two walks
  // on identical input.
  return Metrics{calculate_mccabe_complexity(*start, snippet.source()),
                 calculate_cognitive_complexity(*start, snippet.source())};
}

// One snippet, where to start, and what both metrics must give. In the
// sources, "mc+N" and "cog+N" say what a line adds to each metric; the
// cyclomatic count starts at 1.
struct MetricCase {
  // Label that SCOPED_TRACE attaches to every failure of this row.
  std::string_view name;
  // Only the file name's extension tells the grammar apart; every row uses x plus an extension.
  std::string_view file_name;
  // Node kind to start measuring from; it may be an anonymous kind such as "if", as one start-node
  // row shows.
  std::string_view start_kind;
  // Snippet text; in raw strings the leading spaces of each line are part of the source the parser
  // sees.
  std::string_view source;
  // Expected {cyclomatic, cognitive} for the start node found in source.
  Metrics expected;
};

// Runs every row of one table. An ASSERT failure returns from this whole function, so a row with
// no start node also skips the rows after it in that table.
void expect_cases(std::span<const MetricCase> cases) {
  for (const MetricCase& row : cases) {
    SCOPED_TRACE(row.name);
    // Copies the view into a std::string because measure takes its source by value and moves it
    // into the parsed snippet.
    const auto measured = measure(row.file_name, std::string(row.source), row.start_kind);
    // Aborts the row before dereferencing, since the optional is empty when parsing failed or the
    // kind was not found.
    ASSERT_TRUE(measured.has_value()) << "no " << row.start_kind << " node in the snippet";
    EXPECT_EQ(*measured, row.expected);
  }
}

// ---------------------------------------------------------------------------
// C: structures
// ---------------------------------------------------------------------------

const MetricCase kCStructureCases[] = {
    {"no decisions", "x.c", "function_definition",
     R"(int f(int a) {
          int b = a + 1;
          return (b * 2 < a) == (a | b) & a;   // arithmetic and comparisons count nothing
        })",
     {1, 0}},
    {"switch counts once, each case nests", "x.c", "function_definition",
     R"(void f(int a) {
          switch (a) {        // mc+1 cog+1
            case 1: g(); break;   // cog+2
            case 2: g(); break;   // cog+2
            default: break;       // cog+2
          }
        })",
     {2, 7}},
    {"switch inside an if", "x.c", "function_definition",
     R"(void f(int a) {
          if (a) {                  // mc+1 cog+1
            switch (a) {            // mc+1 cog+2
              case 1: break;        // cog+3
              case 2: break;        // cog+3
              default: break;       // cog+3
            }
          }
        })",
     {3, 12}},
    {"else-if chain with final else", "x.c", "function_definition",
     R"(int f(int a) {
          if (a > 0) return 1;        // mc+1 cog+1
          else if (a < 0) return -1;  // mc+1 cog+1 (the else clause; its if adds nothing)
          else return 0;              // cog+1
        })",
     {3, 3}},
    {"three nested ifs", "x.c", "function_definition",
     R"(void f(int a) {
          if (a) {            // mc+1 cog+1
            if (a > 1) {      // mc+1 cog+2
              if (a > 2) {    // mc+1 cog+3
                g();
              }
            }
          }
        })",
     {4, 6}},
    {"if holding a for loop", "x.c", "function_definition",
     R"(void f(int n) {
          if (n) {                          // mc+1 cog+1
            for (int i = 0; i < n; i++) {   // mc+1 cog+2
              g(i);
            }
          }
        })",
     {3, 3}},
    {"else block holding an if is not an else-if", "x.c", "function_definition",
     R"(void f(int a) {
          if (a) g();         // mc+1 cog+1
          else {              // cog+1
            if (a > 1) g();   // mc+1 cog+2
          }
        })",
     {3, 4}},
    {"loop in an else-if branch sits at the chain's depth", "x.c", "function_definition",
     R"(void f(int a) {
          if (a) g();               // mc+1 cog+1
          else if (a > 1) {         // mc+1 cog+1
            while (a) a--;          // mc+1 cog+2
          }
        })",
     {4, 4}},
    {"conditional expression", "x.c", "function_definition",
     R"(int f(int a) {
          return a ? 1 : 2;   // mc+1
        })",
     {2, 0}},
    {"goto costs one at any depth", "x.c", "function_definition",
     R"(void f(int a) {
          if (a) {               // mc+1 cog+1
            while (a) {          // mc+1 cog+2
              goto out;          // mc+1 cog+1
            }
          }
        out:
          return;
        })",
     {4, 4}},
    {"if whose body is a goto", "x.c", "function_definition",
     R"(void f(int a) {
          if (a) goto out;   // mc+2 cog+2
        out:
          return;
        })",
     {3, 2}},
    {"do-while with a boolean condition", "x.c", "function_definition",
     R"(void f(int a, int b) {
          do {            // mc+1 cog+1
            g();
          } while (a && b);   // mc+1 cog+1
        })",
     {3, 2}},
    {"labels, jumps out of loops and the preprocessor count nothing", "x.c", "function_definition",
     R"(void f(int a) {
        #ifdef DEBUG
          g();
        #elif defined(TRACE)
          h();
        #else
          k();
        #endif
          for (;;) {          // mc+1 cog+1
            if (a) break;     // mc+1 cog+2
            else continue;    // cog+1
          }
        done:
          return;
        })",
     {3, 4}},
    {"nested function definition counts inside its parent", "x.c", "function_definition",
     R"(void outer(void) {
          void inner(void) {
            if (a) g();   // mc+1 cog+1 (the inner definition does not nest)
          }
          if (b) g();     // mc+1 cog+1
        })",
     {3, 2}},
};

// In the switch-inside-an-if row, for example, cyclomatic is 1 + 1 for the if + 1 for the switch =
// 3. Cognitive is 1 for the if at depth 0, plus 2 for the switch at depth 1, plus 3 × 3 for the
// three cases at depth 2, which gives 12.
TEST(CMetrics, Structures) { expect_cases(kCStructureCases); }

// ---------------------------------------------------------------------------
// C: boolean operators
// ---------------------------------------------------------------------------

const MetricCase kCBooleanCases[] = {
    {"a && b || c", "x.c", "function_definition",
     "int f(int a, int b, int c) { return a && b || c; }", {3, 2}},
    {"(a && b) + c examines the operands of +", "x.c", "function_definition",
     "int f(int a, int b, int c) { return (a && b) + c; }", {2, 1}},
    {"if (a && b && c)", "x.c", "function_definition",
     "void f(int a, int b, int c) { if (a && b && c) g(); }", {4, 2}},
    {"if (a && b || c)", "x.c", "function_definition",
     "void f(int a, int b, int c) { if (a && b || c) g(); }", {4, 3}},
    {"if (a && b || c && d)", "x.c", "function_definition",
     "void f(int a, int b, int c, int d) { if (a && b || c && d) g(); }", {5, 4}},
    {"a && (b && c): parentheses keep the run", "x.c", "function_definition",
     "int f(int a, int b, int c) { return a && (b && c); }", {3, 1}},
    {"a && !(b && c): negation keeps the run", "x.c", "function_definition",
     "int f(int a, int b, int c) { return a && !(b && c); }", {3, 1}},
    {"a && f(b && c): a call keeps the run", "x.c", "function_definition",
     "int f(int a, int b, int c) { return a && f(b && c); }", {3, 1}},
    {"assignment outside any structure", "x.c", "function_definition",
     "void f(int a, int b) { int x; x = a && b; }", {2, 1}},
    {"each if starts a new run", "x.c", "function_definition",
     R"(void f(int a, int b, int c, int d) {
          if (a && b) g();   // mc+2 cog+2
          if (c && d) g();   // mc+2 cog+2
        })",
     {5, 4}},
    {"boolean condition of a conditional expression", "x.c", "function_definition",
     "int f(int a, int b) { return a && b ? 1 : 2; }", {3, 1}},
};

// In the if (a && b || c && d) row, cyclomatic is 1 + 1 for the if + 3 for the operators = 5.
// Cognitive is 1 for the if plus 1 for each run of one operator. Here &&, then ||, then && again
// make three runs, so the total is 4.
TEST(CMetrics, BooleanOperators) { expect_cases(kCBooleanCases); }

// ---------------------------------------------------------------------------
// Where the walk starts, and broken input
// ---------------------------------------------------------------------------

const MetricCase kStartAndErrorCases[] = {
    {"called on an if, the if sits at depth 0", "x.c", "if_statement",
     R"(void f(int a) {
          while (a) {
            if (a > 1) g();   // mc+1 cog+1
          }
        })",
     {2, 1}},
    {"an anonymous start node is not looked into", "x.c", "if",
     "void f(int a) { if (a && a) g(); }", {1, 0}},
    {"nodes under an ERROR count; an anonymous for token does not", "x.c", "function_definition",
     "void f(int a, int b) { for (a && b; }", {2, 1}},
};

// The first row starts on the if nested in the while, so that if sits at depth 0 and costs 1
// instead of 2. The anonymous if token yields the bare {1, 0}. In the ERROR row, a && b still adds
// one to each metric.
TEST(Metrics, StartNodeAndErrors) { expect_cases(kStartAndErrorCases); }

// ---------------------------------------------------------------------------
// Boolean kinds of other grammars
// ---------------------------------------------------------------------------

const MetricCase kOtherBooleanCases[] = {
    {"Python boolean_operator", "x.py", "function_definition",
     R"(def f(a, b, c):
    return a and b or c
)",
     {3, 2}},
    {"Fortran .and. inside .AND. differ as texts", "x.f90", "subroutine",
     R"(subroutine s(a, b, c)
  logical :: a, b, c
  if (a .and. b .AND. c) then  ! mc+3 cog+3
    x = 1
  end if
end subroutine
)",
     {4, 3}},
    {"Fortran run of one spelling", "x.f90", "subroutine",
     R"(subroutine s(a, b, c)
  logical :: a, b, c
  if (a .or. b .or. c) x = 1  ! mc+3 cog+2
end subroutine
)",
     {4, 2}},
    {"Fortran .And. is no operator of the set", "x.f90", "subroutine",
     R"(subroutine s(a, b)
  logical :: a, b
  if (a .And. b) x = 1  ! mc+1 cog+1
end subroutine
)",
     {2, 1}},
    {"Scala infix_expression", "x.scala", "function_definition",
     R"(object O {
  def f(a: Boolean, b: Boolean, c: Boolean): Boolean = a && b || c
})",
     {3, 2}},
    {"Kotlin && and || are conjunction and disjunction expressions", "x.kt",
     "function_declaration", "fun f(a: Boolean, b: Boolean, c: Boolean) = a && b || c\n", {1, 0}},
    {"Kotlin infix_expression has no operator field", "x.kt", "function_declaration",
     "fun f(a: Boolean, b: Boolean) = a and b\n", {1, 0}},
    {"Swift infix_expression names its operator op", "x.swift", "function_declaration",
     "func f(a: Bool, b: Bool) -> Bool { return a <> b }\n", {1, 0}},
    {"Swift && is a conjunction_expression", "x.swift", "function_declaration",
     "func f(a: Bool, b: Bool) -> Bool { return a && b }\n", {1, 0}},
    {"Ada run of and", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   X := A and B and C;  -- mc+2 cog+1
end P;
)",
     {3, 1}},
    {"Ada and then: the then tokens do not break the run", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   X := A and then B and then C;  -- mc+2 cog+1
end P;
)",
     {3, 1}},
    {"Ada parenthesised and under or", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   X := (A and B) or C;  -- mc+2 cog+2
end P;
)",
     {3, 2}},
    {"Ada xor", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   X := A xor B;  -- mc+1 cog+1
end P;
)",
     {2, 1}},
    // Ada forbids mixing operators unparenthesised; the parser keeps the
    // stray "or" inside an ERROR node, so the expression holds two "and"
    // tokens in one run.
    {"Ada mixed operators leave an ERROR", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   X := A and B or C and D;  -- mc+2 cog+1
end P;
)",
     {3, 1}},
    {"JavaScript ?? and optional chaining", "x.js", "function_declaration",
     "function f(a, c) { return a?.b ?? c; }\n", {3, 1}},
    {"PHP and, or, ?? and ?->", "x.php", "function_definition",
     R"(<?php
function f($a, $b, $c) {
  $x = $a and $b or $c;  // mc+2 cog+2
  $y = $a ?? $b;         // mc+1 cog+1
  $z = $a?->b;           // mc+1
  $w = $a ?: $b;         // mc+1 (a conditional expression here, not a binary one)
}
)",
     {6, 3}},
    {"C++ alternative tokens and, or", "x.cpp", "function_definition",
     "bool f(bool a, bool b, bool c) { return a and b or c; }", {3, 2}},
    {"Lua and, or", "x.lua", "function_declaration",
     R"(function f(a, b, c)
  return a and b or c
end
)",
     {3, 2}},
};

// The Fortran rows show that runs split on operator text, not on node kind. The sequence .and.
// then .AND. makes two runs, so cognitive is 1 for the if + 2 = 3. Three .or. operators stay one
// run, giving 1 + 1 = 2. Since .And. is not counted, only the if adds anything. The Kotlin and
// Swift rows expect {1, 0}, so none of their operator nodes count.
TEST(OtherGrammars, BooleanKinds) { expect_cases(kOtherBooleanCases); }

// ---------------------------------------------------------------------------
// Structures of other grammars
// ---------------------------------------------------------------------------

const MetricCase kOtherStructureCases[] = {
    {"Java if, else if, else: the if holds the else", "x.java", "method_declaration",
     R"(class A { int f(int a) {
  if (a > 0) { return 1; }        // mc+1 cog+1+1
  else if (a < 0) { return -1; }  // mc+1 cog+2+1
  else { return 0; }
} })",
     {3, 5}},
    {"Go if, else if, else", "x.go", "function_declaration",
     R"(package p
func f(a int) int {
	if a > 0 { return 1 } else if a < 0 { return -1 } else { return 0 }
}
)",
     {3, 5}},
    {"Kotlin if, else if, else", "x.kt", "function_declaration",
     R"(fun f(a: Int): Int {
    if (a > 0) { return 1 } else if (a < 0) { return -1 } else { return 0 }
}
)",
     {3, 5}},
    {"Scala if with booleans and else if", "x.scala", "function_definition",
     R"(object O {
  def f(a: Boolean, b: Boolean, c: Boolean): Int =
    if (a && b || c) 1    // mc+3 cog+1+1+2
    else if (b) 2         // mc+1 cog+2+1
    else 3
})",
     {5, 7}},
    {"Swift else is a named node", "x.swift", "function_declaration",
     R"(func f(a: Bool, b: Bool) {
    if a { g() }         // mc+1 cog+1
    else if b { g() }    // mc+1 cog+2
    else { g() }
}
)",
     {3, 3}},
    {"Ada if, elsif, else", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   if A then      -- mc+1 cog+1+1
      null;
   elsif B then   -- mc+1 cog+1
      null;
   else
      null;
   end if;
end P;
)",
     {3, 3}},
    {"Python if, elif, else", "x.py", "function_definition",
     R"(def f(a, b):
    if a:        # mc+1 cog+1
        return 1
    elif b:      # mc+1 cog+1
        return 2
    else:        # cog+1
        return 3
)",
     {3, 3}},
    {"PHP elseif and else if", "x.php", "function_definition",
     R"(<?php
function f($a, $b, $c) {
  if ($a) { }            // mc+1 cog+1
  elseif ($b) { }        // mc+1 cog+1
  else if ($c) { }       // mc+1 cog+1
  else { }               // cog+1
}
)",
     {4, 4}},
    {"Lua else_statement is not an else clause", "x.lua", "function_declaration",
     R"(function f(a, b)
  if a then x()        -- mc+1 cog+1
  elseif b then y()    -- mc+1 cog+1
  else z() end
end
)",
     {3, 2}},
    {"Fortran else if and else", "x.f90", "subroutine",
     R"(subroutine s(a, b)
  logical :: a, b
  if (a) then        ! mc+1 cog+1
    x = 1
  else if (b) then   ! mc+1 cog+1
    x = 2
  else               ! cog+1
    x = 3
  end if
end subroutine
)",
     {3, 3}},
    // Fortran's else clause holds its statements directly, so an if that
    // opens an else block reads as an else-if: it is skipped, and so is
    // every other statement of that block.
    {"Fortran else block opening with an if", "x.f90", "subroutine",
     R"(subroutine s(a, b, c)
  logical :: a, b, c
  if (a) then            ! mc+1 cog+1
    x = 1
  else                   ! cog+1
    if (b) x = 2         ! mc+1
    y = b .and. c        ! mc+1
  end if
end subroutine
)",
     {4, 2}},
    {"Fortran counting loops are no listed kind", "x.f90", "subroutine",
     R"(subroutine s(a)
  logical :: a
  do i = 1, 10
    x = i
  end do
  do while (a)   ! mc+1 cog+1 (its while_statement)
  end do
end subroutine
)",
     {2, 1}},
    {"Fortran select case and where", "x.f90", "subroutine",
     R"(subroutine s(i, m)
  select case (i)   ! mc+1 cog+1
  case (1)          ! cog+2
    x = 1
  case default      ! cog+2
    x = 2
  end select
  where (m > 0) m = 1   ! mc+1 cog+1
end subroutine
)",
     {3, 6}},
    {"Python try, except, raise", "x.py", "function_definition",
     R"(def f(a):
    try:
        g()
    except E:         # mc+1 cog+1
        if a:         # mc+1 cog+2
            raise X   # mc+1 cog+1
)",
     {4, 4}},
    {"Java try, catch, finally", "x.java", "method_declaration",
     R"(class A { void f() {
  try { g(); }
  catch (E e) { h(); }   // cog+1
  finally { k(); }
} })",
     {1, 1}},
    {"Kotlin try with a catch block", "x.kt", "function_declaration",
     R"(fun f() {
    try { g() } catch (e: Exception) { h() }   // mc+1 cog+1 (the catch block)
}
)",
     {2, 1}},
    {"Scala try with catch and finally", "x.scala", "function_definition",
     R"(object O {
  def f(): Int = try { g() } catch { case e: E => 1 } finally { h() }   // cog+1
})",
     {1, 1}},
    {"Scala try with only finally", "x.scala", "function_definition",
     R"(object O {
  def f(): Unit = try { g() } finally { h() }
})",
     {1, 0}},
    {"Scala try without handlers", "x.scala", "function_definition",
     R"(object O {
  def f(): Int = try g()   // mc+1
})",
     {2, 0}},
    {"Rust ? operator", "x.rs", "function_item",
     R"(fn f() -> Result<i32, E> {
    let x = g()?;   // mc+1
    Ok(x)
})",
     {2, 0}},
    {"Rust try expression holding an if", "x.rs", "function_item",
     R"(fn f(a: bool) -> Result<i32, E> {
    let x = (if a { g() } else { h() })?;   // mc+2 cog+1+1
    Ok(x)
})",
     {3, 2}},
    {"Swift try? branches", "x.swift", "function_declaration",
     "func f() { let x = try? g() }\n", {2, 0}},
    {"Swift try! and try do not", "x.swift", "function_declaration",
     "func f() { let x = try! g()\n let y = try g() }\n", {1, 0}},
    {"Swift do-catch", "x.swift", "function_declaration",
     R"(func f() {
    do {               // mc+1 cog+1
        try g()
    } catch {          // mc+1 cog+2
    }
}
)",
     {3, 3}},
    {"Swift guard and its guard keyword", "x.swift", "function_declaration",
     R"(func f(a: Bool) {
    guard a else { return }   // mc+1 cog+1+1
}
)",
     {2, 2}},
    {"Swift guard inside an if", "x.swift", "function_declaration",
     R"(func f(a: Bool) {
    if a {                        // mc+1 cog+1
        guard a else { return }   // mc+1 cog+2+1
    }
}
)",
     {3, 4}},
    {"Scala guard in a match", "x.scala", "function_definition",
     R"(object O {
  def f(a: Int): Int = a match {   // mc+1 cog+1
    case x if x > 0 => 1           // mc+1 cog+1
    case _ => 2
  }
})",
     {3, 2}},
    {"Ada exit when, bare exit", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   loop            -- mc+1 cog+1
      exit when A; -- mc+1 cog+1
      exit;
   end loop;
end P;
)",
     {3, 2}},
    {"Ada selective accept with or", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   select          -- cog+1
      accept E;    -- mc+1
   or
      delay 1.0;   -- mc+1
   end select;
end P;
)",
     {3, 1}},
    {"Ada selective accept with else", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   select          -- mc+1 cog+1
      accept E;    -- mc+1
   else
      null;
   end select;
end P;
)",
     {3, 1}},
    {"Ada guards in a select", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   select                   -- cog+1
      when A => accept E;   -- mc+2 cog+1
   or
      when B => accept F;   -- mc+2 cog+1
   end select;
end P;
)",
     {5, 3}},
    {"Ada case and exception handler", "x.adb", "subprogram_body",
     R"(procedure P is
begin
   case X is                  -- cog+1
      when 1 => null;         -- mc+1
      when others => null;    -- mc+1
   end case;
exception
   when others => null;       -- mc+1 cog+1
end P;
)",
     {4, 2}},
    {"Go switches and selects", "x.go", "function_declaration",
     R"(package p
func f(a int, x interface{}, c chan int) {
	switch a { case 1: default: }       // mc+1 cog+1
	switch x.(type) { case int: }       // mc+1 cog+1
	select { case <-c: }                // mc+1 cog+1
}
)",
     {4, 3}},
};

// In the Java row the else sits inside the if, and the annotations give 1 + 1 for the first if and
// its else, then 2 + 1 for the nested if and its else: 5 in all. The Go and Kotlin rows expect the
// same {3, 5}. Python, Fortran and PHP else-if chains stay at one per branch.
TEST(OtherGrammars, Structures) { expect_cases(kOtherStructureCases); }

// ---------------------------------------------------------------------------
// Functions inside functions
// ---------------------------------------------------------------------------

const MetricCase kNestedFunctionCases[] = {
    {"Python lambda and its lambda keyword add nothing", "x.py", "function_definition",
     R"(def f(a):
    g = lambda x: x and a   # mc+1 cog+1
    return g
)",
     {2, 1}},
    {"Python lambda ends a boolean run", "x.py", "function_definition",
     R"(def f(a, b):
    return a and (lambda: a and b)   # mc+2 cog+2
)",
     {3, 2}},
    {"Kotlin trailing lambda nests twice", "x.kt", "function_declaration",
     R"(fun f(xs: List<Int>) {
    xs.forEach { if (it > 0) g() }   // mc+1 cog+3 (annotated_lambda, lambda_literal)
}
)",
     {2, 3}},
    {"Go func literal", "x.go", "function_declaration",
     R"(package p
func f() {
	g := func() { for { } }   // mc+1 cog+2
	g()
}
)",
     {2, 2}},
    {"JavaScript arrow function", "x.js", "function_declaration",
     "function f(a) { const g = () => { if (a) {} }; }\n", {2, 2}},
    {"Java lambda", "x.java", "method_declaration",
     "class A { void f(boolean a) { Runnable r = () -> { if (a) g(); }; } }", {2, 2}},
    {"Rust closure", "x.rs", "function_item",
     "fn f() { let c = |x: i32| if x > 0 { 1 } else { 0 }; }", {2, 3}},
    {"C++ lambda holding a range loop", "x.cpp", "function_definition",
     R"(void f(std::vector<int> v) {
  auto g = [&]() {
    for (int x : v) {   // mc+1 cog+2
      if (x) h();       // mc+1 cog+3
    }
  };
})",
     {3, 5}},
    {"C# local function, ?. and ??", "x.cs", "method_declaration",
     R"(class C {
  int F(D a) {
    int L(int x) { if (x > 0) { return 1; } return 0; }   // mc+1 cog+2
    return a?.B ?? L(0);                                  // mc+2 cog+1
  }
})",
     {4, 3}},
};

// Bodies of functions inside the definition raise nesting. In the C++ row the range for inside the
// lambda sits at depth 1 and costs 2, and the if inside it at depth 2 costs 3, so cognitive is 5.
// The Kotlin row nests twice, once for annotated_lambda and once for lambda_literal, so its single
// if costs 3.
TEST(OtherGrammars, NestedFunctions) { expect_cases(kNestedFunctionCases); }

// ---------------------------------------------------------------------------
// The one-walk measurement of definitions
// ---------------------------------------------------------------------------

// Every snippet above, with every kind in it taken as the definition kind.
TEST(DefinitionWalk, AgreesWithTheNodeMetricsOnEverySnippet) {
  // Spans over the case arrays, so a single loop can visit every row of every table without
  // copying them.
  const std::span<const MetricCase> tables[] = {kCStructureCases,     kCBooleanCases,
                                                kStartAndErrorCases,  kOtherBooleanCases,
                                                kOtherStructureCases, kNestedFunctionCases};
  for (const auto table : tables) {
    for (const MetricCase& row : table) {
      SCOPED_TRACE(row.name);
      // Only file_name and source of each row are used here; start_kind and expected play no part,
      // so rows whose counts fail elsewhere can still pass this check.
      expect_walk_agrees_with_node_metrics(ParsedSnippet(row.file_name, std::string(row.source)));
    }
  }
}

// ---------------------------------------------------------------------------
// push_children_cognitive
// ---------------------------------------------------------------------------

TEST(PushChildrenCognitive, AppendsEveryChildInOrderWithTheGivenContext) {
  // Parses a && b so that binary_expression has exactly three children: two identifiers around an
  // anonymous && token.
  const ParsedSnippet snippet("x.c", "int f(int a, int b) { return a && b; }");
  const auto binary = snippet.first_of_kind("binary_expression");
  ASSERT_TRUE(binary.has_value());
  const auto first = snippet.first_of_kind("function_definition");
  ASSERT_TRUE(first.has_value());

  // Seeds the stack with one unrelated entry, to show the function appends after existing entries
  // rather than replacing them; the child checks below therefore start at index 1.
  std::vector<CognitiveEntry> stack{{*first, 0, std::nullopt}};
  const std::string_view op = "||";
  // Nesting 7 and operator "||" differ from anything the && node itself would suggest, so matching
  // values prove the given context is stored as passed, not derived from the node.
  push_children_cognitive(stack, *binary, 7, op);

  // 1 seed entry + 3 children = 4; the anonymous && token is pushed like the named children.
  ASSERT_EQ(stack.size(), 4u);
  const std::array<std::string_view, 3> kinds = {"identifier", "&&", "identifier"};
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const CognitiveEntry& entry = stack[i + 1];
    EXPECT_EQ(ts::kind(entry.node), kinds[i]);
    EXPECT_EQ(entry.nesting, 7u);
    // Compares the optional's view by content with op, so equal text passes whichever storage the
    // view points into.
    EXPECT_EQ(entry.previous_operator, op);
  }
  // Checking the texts of the first and third children confirms that source order was kept: "a"
  // before "b".
  EXPECT_EQ(ts::node_bytes(stack[1].node, snippet.source()), "a");
  EXPECT_EQ(ts::node_bytes(stack[3].node, snippet.source()), "b");
}

// A node with no children must leave the stack untouched; a stack that starts empty must still be
// empty afterwards.
TEST(PushChildrenCognitive, LeafAppendsNothing) {
  const ParsedSnippet snippet("x.c", "int f(int a) { return a; }");
  // In this snippet the first primitive_type is the "int" return type, which has no children.
  const auto leaf = snippet.first_of_kind("primitive_type");
  ASSERT_TRUE(leaf.has_value());
  std::vector<CognitiveEntry> stack;
  push_children_cognitive(stack, *leaf, 3, std::nullopt);
  EXPECT_TRUE(stack.empty());
}

// ---------------------------------------------------------------------------
// Deep trees
// ---------------------------------------------------------------------------

// Deeper than any call stack would survive if a walk recursed.
constexpr uint32_t kDepth = 100'000;

// Concatenates text times times; times of 0 gives an empty string. Reserving up front avoids
// repeated regrowth for the 100,000-fold strings below.
std::string repeat(std::string_view text, uint32_t times) {
  std::string out;
  out.reserve(text.size() * times);
  for (uint32_t i = 0; i < times; ++i) out += text;
  return out;
}

// Each else clause holds the next if, so the tree depth grows with the chain length and a
// recursive walk would run out of stack.
TEST(DeepTrees, LongElseIfChain) {
  std::string source = "int f(int a) { int r; if (a == 0) r = 0;";
  // Starting at 1 adds kDepth - 1 = 99,999 else-if clauses. Cognitive is then 1 for the first if +
  // 99,999 + 1 for the final else = 100,001, and cyclomatic is 1 + 100,000 ifs, also 100,001.
  for (uint32_t i = 1; i < kDepth; ++i) {
    source += " else if (a == " + std::to_string(i) + ") r = " + std::to_string(i) + ";";
  }
  source += " else r = -1; return r; }";
  // kDepth ifs; the chain's first if and each else clause cost one.
  EXPECT_EQ(measure("x.c", std::move(source), "function_definition"),
            (Metrics{kDepth + 1, kDepth + 1}));
}

// Every "(" puts the next && one level deeper, giving kDepth && operators nested inside
// parentheses. Cyclomatic is 1 + 100,000, while cognitive stays 1, because the parenthesised
// operator keeps the same run.
TEST(DeepTrees, DeeplyParenthesisedRun) {
  const std::string source =
      "int f(int a) { return " + repeat("a && (", kDepth) + "a" + repeat(")", kDepth) + "; }";
  // One run of "&&" however deep the parentheses go.
  EXPECT_EQ(measure("x.c", source, "function_definition"), (Metrics{kDepth + 1, 1}));
}

// Each if sits one level deeper than the last, so the i-th if costs i. Cyclomatic is 1 + 100,000
// ifs = 100,001.
TEST(DeepTrees, NestedIfsWrapAround) {
  const std::string source =
      "void f(int a) {" + repeat("if (a) {", kDepth) + "g();" + repeat("}", kDepth) + "}";
  // The cognitive sum 1 + 2 + ... + kDepth = 5,000,050,000 passes 2^32.
  const uint64_t sum = uint64_t{kDepth} * (kDepth + 1) / 2;
  // Guards the test's point: the sum passes UINT32_MAX only from n = 92,682 upward. If kDepth were
  // lowered below that, the case would no longer exercise wraparound.
  ASSERT_GT(sum, uint64_t{UINT32_MAX});
  // 5,000,050,000 - 4,294,967,296 = 705,082,704 is the wrapped cognitive value expected here.
  EXPECT_EQ(measure("x.c", source, "function_definition"),
            (Metrics{kDepth + 1, static_cast<uint32_t>(sum % (uint64_t{1} << 32))}));
}

// ---------------------------------------------------------------------------
// The rule tables themselves
// ---------------------------------------------------------------------------

// One file name per grammar the registry carries.
constexpr std::array<std::string_view, 17> kOneFilePerGrammar = {
    "x.c",  "x.cpp", "x.cs",  "x.go",    "x.java",  "x.js",  "x.ts",  "x.tsx", "x.py",
    "x.rs", "x.php", "x.lua", "x.kt", "x.scala", "x.swift", "x.f90", "x.adb",
};

// Kind names gathered from all grammars. The transparent std::less<> lets contains() take a
// string_view without building a std::string. A spelling can land in both sets when one grammar
// uses it for a named rule and another, or the same one, for a token.
struct GrammarKinds {
  std::set<std::string, std::less<>> named;
  std::set<std::string, std::less<>> anonymous;
};

// Union of the regular and anonymous symbol names of every grammar in kOneFilePerGrammar. A
// grammar that fails to load is reported through EXPECT_NE and skipped, so the other grammars are
// still collected.
GrammarKinds kinds_of_all_grammars() {
  GrammarKinds kinds;
  for (const std::string_view file_name : kOneFilePerGrammar) {
    const ts::Language language(registry::language_for_file(file_name));
    EXPECT_NE(language, nullptr) << file_name;
    if (!language) continue;
    const uint32_t count = ts_language_symbol_count(language.get());
    // Symbol ids run from 0 to count - 1, so each symbol of the language is visited once.
    for (TSSymbol symbol = 0; symbol < count; ++symbol) {
      const char* name = ts_language_symbol_name(language.get(), symbol);
      switch (ts_language_symbol_type(language.get(), symbol)) {
        case TSSymbolTypeRegular:
          kinds.named.emplace(name);
          break;
        case TSSymbolTypeAnonymous:
          kinds.anonymous.emplace(name);
          break;
        default:
          break;  // supertypes and hidden rules never appear as a node's kind
      }
    }
  }
  return kinds;
}

// Maps a table's KindMatch onto the two sets. A named_or_anonymous table accepts a kind found in
// either set.
bool occurs(const GrammarKinds& kinds, std::string_view kind, KindMatch match) {
  const bool named = kinds.named.contains(kind);
  const bool anonymous = kinds.anonymous.contains(kind);
  switch (match) {
    case KindMatch::named:
      return named;
    case KindMatch::anonymous:
      return anonymous;
    case KindMatch::named_or_anonymous:
      return named || anonymous;
  }
  // Reached only for a value outside the three enumerators, which then counts as not occurring.
  return false;
}

// A kind missing from every grammar in the required form, for example an anonymous-only table
// entry that exists only as a named rule, can never match a node. This test reports each such kind
// together with its table's name.
TEST(RuleTables, EveryKindIsAKindOfSomeGrammar) {
  const GrammarKinds kinds = kinds_of_all_grammars();
  // Walks all three table families with one loop; each call returns its own vector.
  for (const auto& tables : {cyclomatic_node_tables(), cognitive_node_tables(), child_kind_tables()}) {
    for (const RuleTable& table : tables) {
      for (const std::string_view kind : table.kinds) {
        EXPECT_TRUE(occurs(kinds, kind, table.match))
            << "\"" << kind << "\" of table \"" << table.name << "\" is no such kind of any grammar";
      }
    }
  }
}

// Records the first table each kind was seen in. A second emplace of the same kind fails and names
// both tables, and this includes a kind listed twice in a single table.
void expect_each_kind_in_one_table(const std::vector<RuleTable>& tables) {
  std::map<std::string_view, std::string_view> owner;
  for (const RuleTable& table : tables) {
    for (const std::string_view kind : table.kinds) {
      const auto [it, inserted] = owner.emplace(kind, table.name);
      EXPECT_TRUE(inserted) << "\"" << kind << "\" is in both \"" << it->second << "\" and \""
                            << table.name << "\"";
    }
  }
}

// The cyclomatic and cognitive tables are checked across all their tables, so each kind selects at
// most one rule per metric. Child-kind tables are checked one at a time, so only repeats within
// one table fail and a kind may appear in several of them.
TEST(RuleTables, NoKindInTwoTablesOfOneMetric) {
  expect_each_kind_in_one_table(cyclomatic_node_tables());
  expect_each_kind_in_one_table(cognitive_node_tables());
  for (const RuleTable& table : child_kind_tables()) expect_each_kind_in_one_table({table});
}

}  // namespace
}  // namespace tervo::complexity
