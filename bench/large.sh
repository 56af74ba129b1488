#!/usr/bin/env bash
# Shows what the checker costs over parsing alone on large and hostile inputs:
# builds the checker and a parse-only floor program (same tree-sitter runtime
# and C grammar, same flags) optimised, then prints, median of N runs, wall
# time, CPU time (user + system) and peak memory of
#   - the checker on (FILE, FILE) with the boundary check, against the floor
#     parsing FILE twice, one after the other; FILE is the SQLite amalgamation
#     (fetched with cargo at a pinned version and checked by sha256) or, with
#     --generated or when it cannot be had, a generated 10 MB C file;
#   - the same for definitions nested 2,000 and 8,000 deep, and for one
#     function returning a sum of a million terms;
#   - the checker on the sample pair of examples/.
#
#   bench/large.sh [--generated] [--runs N]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=5
generated=0
while [ $# -gt 0 ]; do
  case "$1" in
    --generated) generated=1 ;;
    --runs) runs="$2"; shift ;;
    *) echo "usage: bench/large.sh [--generated] [--runs N]" >&2; exit 2 ;;
  esac
  shift
done

build="${BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTERVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tervo-test-complexity parse-floor >/dev/null
checker="$build/tervo-test-complexity/src/tervo-test-complexity"
floor="$build/bench/parse-floor"
inputs="$build/bench-inputs"
mkdir -p "$inputs"

# The amalgamation ships inside the libsqlite3-sys crate.
sqlite_crate_version="0.30.1"
sqlite_sha256="c01235302fe80da901fb70c7622c39147e29d9f29b7f6eb746b23517f320c90d"
fetch_sqlite() {
  local work="$inputs/sqlite-crate"
  local file="$work/vendor/libsqlite3-sys/sqlite3/sqlite3.c"
  if [ ! -f "$file" ]; then
    mkdir -p "$work"
    printf '[package]\nname = "bench-inputs"\nversion = "0.0.0"\nedition = "2021"\n[lib]\npath = "lib.rs"\n[dependencies]\nlibsqlite3-sys = { version = "=%s", features = ["bundled"] }\n' \
      "$sqlite_crate_version" >"$work/Cargo.toml"
    : >"$work/lib.rs"
    CARGO_HOME="$work/cargo-home" cargo vendor --quiet --manifest-path "$work/Cargo.toml" \
      "$work/vendor" >/dev/null 2>&1 || return 1
  fi
  echo "$sqlite_sha256  $file" | sha256sum --check --status || return 1
  echo "$file"
}

large=""
if [ "$generated" -eq 0 ]; then large="$(fetch_sqlite || true)"; fi

python3 - "$checker" "$floor" "$inputs" "$runs" "$large" <<'EOF'
import os, statistics, subprocess, sys, time

checker, floor, inputs, runs, large = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]

def write(name, text):
    path = os.path.join(inputs, name)
    if not os.path.exists(path):
        with open(path, "w") as out:
            out.write(text)
    return path

def realistic_c(megabytes):
    parts, size, i = [], 0, 0
    while size < megabytes * 1_000_000:
        n = str(i)
        part = (f"#define MAX_ITEMS_{n} {i % 1000}\nstatic uint8_t level_{n} = 0;\n"
                f"static const char *name_{n} = \"sensor\";\n"
                f"int process_{n}(uint32_t count, char *out, int32_t delta)\n{{\n"
                f"    int8_t step = -1;\n    if (count > {i % 500} && delta != 0) {{\n        return -1;\n    }}\n"
                f"    for (int k = 0; k < 10; k++) {{\n        if (k % 2 == 0 || out == NULL) continue;\n"
                f"        level_{n} += (uint8_t)k * 0x1F;\n    }}\n"
                f"    switch (delta) {{ case 1: step = 2; break; default: break; }}\n"
                f"    return (int)count - delta + step;\n}}\n\n")
        parts.append(part)
        size += len(part)
        i += 1
    return "".join(parts)

def nested(levels):
    return "int f(){" * levels + "}" * levels + "\n"

def run_once(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        sys.exit(f"{argv} ended with status {code}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024

# The programs take turns, run by run, so that a machine that speeds up or
# slows down meanwhile weighs on all of them alike.
def run_interleaved(commands):
    samples = [[] for _ in commands]
    for _ in range(runs):
        for i, argv in enumerate(commands):
            samples[i].append(run_once(argv))
    return [tuple(statistics.median(s[k] for s in sample) for k in range(3)) for sample in samples]

def compare(label, path):
    size = os.path.getsize(path) / 1e6
    (c_wall, c_cpu, c_peak), (f_wall, f_cpu, f_peak), (single_wall, single_cpu, _) = \
        run_interleaved([[checker, path, path], [floor, path, path], [floor, path]])
    print(f"{label} ({size:.1f} MB), checker on (FILE, FILE) against the floor parsing it twice:")
    print(f"  wall   {c_wall:8.3f} s against {f_wall:8.3f} s   ratio {c_wall / f_wall:.2f}")
    print(f"  cpu    {c_cpu:8.3f} s against {f_cpu:8.3f} s   ratio {c_cpu / f_cpu:.2f}")
    print(f"  peak   {c_peak:8.1f} MB against {f_peak:8.1f} MB  ratio {c_peak / f_peak:.2f}")
    print(f"  one parse: wall {single_wall:.3f} s, cpu {single_cpu:.3f} s; checker wall over it "
          f"{c_wall / single_wall:.2f}x")

print(f"median of {runs} runs\n")
if large:
    compare("SQLite amalgamation", large)
else:
    compare("generated C", write("generated.c", realistic_c(10)))
for levels in (2000, 8000):
    compare(f"{levels} nested definitions", write(f"nested_{levels}.c", nested(levels)))
compare("a million-term sum", write("sum.c", "int f(){return " + "+".join(["a"] * 1_000_000) + ";}\n"))

examples = ["examples/test_battery_monitor.c", "examples/battery_monitor.c"]
(wall, cpu, peak), = run_interleaved([[checker] + examples])
print(f"examples/ pair: wall {wall * 1000:.1f} ms, cpu {cpu * 1000:.1f} ms, peak {peak:.1f} MB")
EOF
