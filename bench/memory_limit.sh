#!/usr/bin/env bash
# Shows that under a memory limit the checker ends the same way on every run
# and never fails a pair that it reports one file at a time. Builds the
# checker optimised, makes four pairs
#   comment   a test file of an 80 MB comment, a source of 250,000 ";"
#   equal     two dense files of 800,000 ";" each
#   dense     a dense source of 800,000 ";" with a small test file
#   unchecked the dense pair with --no-check-boundaries
#   large     two dense files of 2,000,000 ";" each, more than a share of the
#             budget each where the files are analysed side by side
# and runs each pair RUNS times under every limit, printing per cell the
# distinct outcomes and their counts: "report", "oom test" or "oom source"
# (the out-of-memory error naming that file), or any other status. A cell
# marked "!" gave the error although both of its files, each run beside a
# tiny partner under the same limit, gave a report.
#
# The limits are address-space limits (prlimit) and, where this machine lets
# a process make a version 1 memory control group below its own, the limits
# of such a group.
#
#   bench/memory_limit.sh [--runs N] [--limits "MB MB ..."]
set -euo pipefail
cd "$(dirname "$0")/.."

runs=10
limits="150 200 250 300 400 500 750 1000 1250 1500 2000"
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift ;;
    --limits) limits="$2"; shift ;;
    *) echo "usage: bench/memory_limit.sh [--runs N] [--limits \"MB MB ...\"]" >&2; exit 2 ;;
  esac
  shift
done

build="${BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTERVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target tervo-test-complexity >/dev/null
checker="$build/tervo-test-complexity/src/tervo-test-complexity"
inputs="$build/bench-inputs/memory"
mkdir -p "$inputs"

python3 - "$checker" "$inputs" "$runs" "$limits" <<'EOF'
import collections, os, resource, subprocess, sys

checker, inputs, runs, limits = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].split()
MB = 1_000_000

def make(name, text):
    path = os.path.join(inputs, name)
    if not os.path.exists(path) or os.path.getsize(path) != len(text):
        with open(path, "w") as out:
            out.write(text)
    return path

tiny_test = make("test_tiny.c", "void test_f(void) { f(0); }\n")
tiny_source = make("tiny.c", "int f(int x) { return x; }\n")
comment = make("test_comment.c", "/*" + "x" * 80_000_000 + "*/\n")
semicolons = make("semicolons.c", ";" * 250_000)
dense_test = make("test_dense.c", ";" * 800_000)
dense_source = make("dense.c", ";" * 800_000)
large_test = make("test_large.c", ";" * 2_000_000)
large_source = make("large.c", ";" * 2_000_000)

pairs = [
    ("comment", [], comment, semicolons),
    ("equal", [], dense_test, dense_source),
    ("dense", [], tiny_test, dense_source),
    ("unchecked", ["--no-check-boundaries"], tiny_test, dense_source),
    ("large", [], large_test, large_source),
]

# A version 1 memory group below this process's own, if the machine lets us.
def make_group():
    try:
        with open("/proc/self/cgroup") as lines:
            own = next(l.split(":", 2)[2].strip() for l in lines
                       if "memory" in l.split(":", 2)[1].split(","))
    except (OSError, StopIteration):
        return None
    group = os.path.join("/sys/fs/cgroup/memory" + own, "tervo-bench")
    try:
        os.makedirs(group, exist_ok=True)
        with open(os.path.join(group, "memory.limit_in_bytes"), "w") as out:
            out.write(str(2000 * MB))
    except OSError:
        return None
    return group

def run(args, kind, limit_mb, group):
    def limit():
        if kind == "address space":
            resource.setrlimit(resource.RLIMIT_AS, (limit_mb * MB, limit_mb * MB))
        else:
            with open(os.path.join(group, "cgroup.procs"), "w") as out:
                out.write(str(os.getpid()))
    if kind == "cgroup v1":
        with open(os.path.join(group, "memory.limit_in_bytes"), "w") as out:
            out.write(str(limit_mb * MB))
    done = subprocess.run([checker] + args, capture_output=True, preexec_fn=limit)
    err = done.stderr.decode(errors="replace")
    if done.returncode == 0 and b"Result: " in done.stdout:
        return "report"
    prefix = "Error: Out of memory while analyzing file: "
    if done.returncode == 1 and not done.stdout and err.startswith(prefix):
        named = err[len(prefix):].strip()
        return "oom test" if named == args[-2] else "oom source" if named == args[-1] else "oom ?"
    return f"status {done.returncode}"

def cell(outcomes):
    counts = collections.Counter(outcomes)
    return ", ".join(f"{name} x{n}" for name, n in counts.most_common())

group = make_group()
kinds = ["address space"] + (["cgroup v1"] if group else [])
goal_met = True
for kind in kinds:
    print(f"\n{kind} limit, {runs} runs per cell")
    header = f"{'MB':>5} | " + " | ".join(f"{name:<18}" for name, *_ in pairs)
    print(header)
    print("-" * len(header))
    for limit_mb in map(int, limits):
        cells = []
        for name, options, test, source in pairs:
            outcomes = [run(options + [test, source], kind, limit_mb, group) for _ in range(runs)]
            alone = {run(options + [test, tiny_source], kind, limit_mb, group),
                     run(options + [tiny_test, source], kind, limit_mb, group)}
            unfair = alone == {"report"} and any(o != "report" for o in outcomes)
            stray = any(o.startswith("status") or o == "oom ?" for o in outcomes)
            if unfair or stray or len(set(outcomes)) > 1:
                goal_met = False
            cells.append(f"{('! ' if unfair else '') + cell(outcomes):<18}")
        print(f"{limit_mb:>5} | " + " | ".join(cells))
if group:
    os.rmdir(group)
print("\ngoal met: one outcome per cell, status 0 or 1 only, no '!'" if goal_met
      else "\ngoal NOT met")
EOF
