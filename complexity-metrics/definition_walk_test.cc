#include "definition_walk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "complexity.h"
#include "test_snippet.h"

namespace tervo::complexity {
namespace {

using testing::expect_walk_agrees_with_node_metrics;
using testing::ParsedSnippet;

struct Snippet {
  std::string_view name;
  std::string_view file_name;
  std::string_view source;
};

// Shapes where a definition's own walk and the walk of the definitions
// around it part ways: runs of one operator that reach into a nested
// definition, or through it into one nested deeper, else-ifs and their
// skipped children, anonymous tokens taken as definitions, and syntax errors.
// No grammar here puts a decision under an anonymous node with children (its
// only such nodes are aliases over tokens, like Python's "not in"), so no
// snippet shows such a node hiding its subtree from the definitions above.
const Snippet kSnippets[] = {
    {"C nested definitions in ifs, loops and else-ifs", "x.c",
     R"(int f(int a, int b) {
  if (a && b || a) {
    int g(int c) {
      while (c && b) { if (c) goto out; else if (b) c--; else { if (a) c++; } }
      out: return c ? 1 : 0;
    }
    return g(a);
  } else if (a || b) {
    int h(void) { switch (a) { case 1: return a && b && a; default: return 0; } }
    return h();
  } else {
    do { a--; } while (a && (b || a));
  }
  for (;;) { int k(void) { return a || (b || a); } break; }
  return 0;
})"},
    {"C run through parentheses, calls and casts", "x.c",
     "int f(int a, int b) { return a && (b && !(a && (int)(b && g(a && b)))) || a; }"},
    // With argument lists or calls as the definitions, the inner "&&" goes
    // on the outer run as seen from above them, and starts a run of its own
    // for each of the two.
    {"C run reaching two definitions deep", "x.c",
     "int f(int x, int a, int b) { return x && g(h(a && b)); }"},
    {"C nested functions two deep in a statement expression inside a run", "x.c",
     "int f(int x, int a, int b) { return x && ({ int g(void) { int h(void) { return a && b; } "
     "return h(); } g(); }); }"},
    {"C syntax errors around definitions", "x.c",
     R"(int f( { int g(int a) { if (a && a) return 1; else if (a) return 2; }
int h(int a) { return a || a && ; }
} } int k() { for (;;) { if (a) })"},
    {"C++ lambdas and nested classes", "x.cpp",
     R"(int f(int a) {
  auto g = [&](int b) { return a && b && [&] { return a && b; }(); };
  struct S { int m(int c) { if (c || a) return 1; return c ? 2 : 3; } };
  try { g(a); } catch (...) { if (a) throw 1; }
  return g(a) && a;
})"},
    {"Java else-if held by the if, and lambdas", "x.java",
     R"(class A {
  int f(boolean a, boolean b) {
    if (a && b) { return 1; } else if (a || b) { Runnable r = () -> { if (a && b) g(); }; }
    else { while (a) { a = a && b; } }
    try { g(); } catch (Exception e) { if (b) return 2; } finally { g(); }
    return a ? 1 : b ? 2 : 3;
  }
})"},
    {"Go func literals and switches", "x.go",
     R"(package p
func f(a, b bool) int {
	g := func() bool { return a && (b && a) || b }
	switch { case a && b: return 1; case g(): return 2 }
	for i := 0; i < 3 && a; i++ { if b { continue } else if a { break } }
	return 0
}
)"},
    {"Python nested definitions in a boolean run", "x.py",
     R"(def f(a, b):
    def g(c):
        return c and b and (lambda: c and b)
    if a and b:
        return a and g(a and b)
    elif a or b:
        try:
            pass
        except E:
            return b if a else a
    return [x for x in a if x and b]
)"},
    {"Rust closures and the ? operator", "x.rs",
     R"(fn f(a: bool, b: bool) -> Result<i32, E> {
    let c = |x: bool| if x && a { 1 } else if b { 2 } else { 3 };
    let d = g()?;
    loop { if a || b && a { break; } }
    match d { 1 => Ok(c(a && b)), _ => Err(E) }
}
)"},
    {"Kotlin try as an expression", "x.kt",
     R"(fun f(a: Boolean, b: Boolean): Int {
    val x = try { g() } catch (e: Exception) { 0 }
    val y = if (a && b) 1 else if (a || b) 2 else 3
    return when (x) { 1 -> y; else -> listOf(1).map { if (it > 0 && a) it else 0 }.size }
}
)"},
    {"Swift try?, guard and closures", "x.swift",
     R"(func f(a: Bool, b: Bool) -> Int {
    guard a && b else { return 0 }
    let x = try? g()
    let c = { (y: Int) -> Int in if y > 0 || a { return 1 } else { return 2 } }
    repeat { } while a && b
    return c(x ?? 0)
}
)"},
    {"PHP nested functions", "x.php",
     R"(<?php
function f($a, $b) {
  if ($a && $b) { function g($c) { return $c and $b or $c; } }
  elseif ($a || $b) { foreach ($a as $x) { if ($x) break; } }
  else { while ($a) { $a = $a ?? $b; } }
  return $a?->b;
}
)"},
    {"Lua functions in functions", "x.lua",
     R"(function f(a, b)
  local function g(c) if c and b then return 1 elseif c or b then return 2 end end
  for i = 1, 3 do if a and b and a then return g(a) end end
  repeat a = a or b until a
  return function() return a and b end
end
)"},
    {"Scala matches and lambdas", "x.scala",
     R"(object A {
  def f(a: Boolean, b: Boolean): Int = {
    val g = (x: Int) => if (x > 0 && a) 1 else if (b || a) 2 else 3
    a match { case true if b && a => g(1); case _ => try { g(2) } catch { case e: E => 0 } }
  }
}
)"},
    {"C# switch expressions and local functions", "x.cs",
     R"(class C {
  int F(bool a, bool b) {
    int L(int x) { return x > 0 && a ? 1 : x switch { 1 => 2, _ => 3 }; }
    foreach (var y in Z) { if (a && b || a) { return L(1); } else if (b) { continue; } }
    return a?.B ?? L(0);
  }
})"},
    {"JavaScript and TypeScript arrows and optional chains", "x.ts",
     R"(function f(a: boolean, b: boolean): number {
  const g = () => { if (a && b) { return 1; } else if (a || b) { return 2; } return 3; };
  for (const x of [1]) { while (a && (b && a)) { a = !a; } }
  return g() ?? a?.b ?? 0;
}
)"},
    {"Fortran logical operators", "x.f90",
     R"(program p
  logical :: a, b
  if (a .and. b .AND. a .or. b) then
    do while (a .and. (a .and. b))
    end do
  else if (a .OR. b) then
    a = .not. b
  end if
end program p
)"},
    {"Ada operator runs, exits and selects", "x.adb",
     R"(procedure P is
   function F (A, B : Boolean) return Boolean is
   begin
      loop
         exit when A and B and A or B;
      end loop;
      if A xor B then return A and then B; elsif A or B then return B; else return A; end if;
   end F;
begin
   select accept E; or delay 1.0; else null; end select;
end P;
)"},
};

TEST(DefinitionWalk, AgreesWithTheNodeMetricsWhereDefinitionsNest) {
  for (const Snippet& row : kSnippets) {
    SCOPED_TRACE(row.name);
    expect_walk_agrees_with_node_metrics(ParsedSnippet(row.file_name, std::string(row.source)));
  }
}

TEST(DefinitionWalk, NoDefinitionsGiveNothing) {
  const ParsedSnippet snippet("x.c", "int x = 1;");
  EXPECT_TRUE(measure_definitions(snippet.root(), snippet.source(), "function_definition").empty());
}

// Deeper than any call stack would survive if the walk recursed.
TEST(DefinitionWalk, DeepElseIfChainInOneDefinition) {
  constexpr uint32_t kDepth = 100'000;
  std::string source = "int f(int a) { if (a == 0) a = 1;";
  for (uint32_t i = 1; i < kDepth; ++i) source += " else if (a == 1 && a) a = 2;";
  source += " return a; }";
  const ParsedSnippet snippet("x.c", std::move(source));
  const auto measured = measure_definitions(snippet.root(), snippet.source(), "function_definition");
  ASSERT_EQ(measured.size(), 1u);
  // Each if and each && adds one path; the first if and each else clause
  // cost one, and each && starts a run of its own.
  EXPECT_EQ(measured[0].cyclomatic, 1 + kDepth + (kDepth - 1));
  EXPECT_EQ(measured[0].cognitive, 1 + 2 * (kDepth - 1));
}

}  // namespace
}  // namespace tervo::complexity
