#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ with clang and runs all four at once,
# one process each.
#
#   scripts/fuzz.sh [SECONDS]  a campaign of SECONDS per target (default 600);
#                              the corpora in build/fuzz/corpus/ carry over
#                              from one campaign to the next
#   scripts/fuzz.sh --ci       a fixed number of runs from a fixed seed, over
#                              the seeds and fuzz/regressions/ only, so the
#                              outcome is the same on every run
#
# Seeds come from examples/ and the test fixtures. Every target also replays
# fuzz/regressions/<target>/, except the open-* inputs of bugs not yet fixed:
# those are replayed one by one at the end and only reported. Prints
# executions, executions per second and findings per target; the inputs
# behind findings stay in build/fuzz/findings/<when>/<target>/. Exits 1 when
# anything was found.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(analyze_source boundary command_line run)
declare -A dictionary=([analyze_source]=c [boundary]=c [command_line]=command_line [run]=c)
# Super-linear pattern matching shows only on long texts, and the boundary
# scans are cheap enough per byte to afford them; parsing is not.
declare -A max_len=([analyze_source]=8192 [boundary]=65536 [command_line]=8192 [run]=8192)
# Sized for under a minute of one core each, so the four together stay
# well under three minutes on a two-core machine.
declare -A ci_runs=([analyze_source]=12000 [boundary]=40000 [command_line]=120000 [run]=6000)

mode=campaign
seconds=600
case "${1:-}" in
  --ci) mode=ci ;;
  "") ;;
  *[!0-9]* | 0)
    echo "usage: scripts/fuzz.sh [SECONDS | --ci]" >&2
    exit 2
    ;;
  *) seconds=$1 ;;
esac

bash scripts/setup.sh clang-19 libclang-rt-19-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

out=build/fuzz
bin=$out/fuzz
rm -rf "$out/seeds"
"$bin/tervo-fuzz-seeds" "$out/seeds" examples tervo-test-complexity/src/testdata

findings=$out/findings/$(date +%Y%m%d-%H%M%S)-$mode
logs=$findings/logs
mkdir -p "$logs"
ln -sfn "$(basename "$findings")" "$out/findings/latest"

# run_target <target>: one libFuzzer process; its log goes to $logs/<target>.log.
run_target() {
  local target=$1 corpus
  if [ "$mode" = ci ]; then
    corpus=$out/ci-corpus/$target
    rm -rf "$corpus"
  else
    corpus=$out/corpus/$target
  fi
  mkdir -p "$corpus" "$findings/$target"
  # libFuzzer reads corpus directories recursively, so the fixed bugs'
  # inputs are staged apart from the open ones.
  local regressions=$out/regressions/$target
  rm -rf "$regressions"
  mkdir -p "$regressions"
  if [ -d "fuzz/regressions/$target" ]; then
    find "fuzz/regressions/$target" -maxdepth 1 -type f ! -name 'open-*' -exec cp -t "$regressions" {} +
  fi
  local inputs=("$corpus" "$out/seeds/$target" "$regressions")
  local options=("-max_len=${max_len[$target]}" "-dict=fuzz/${dictionary[$target]}.dict"
    "-artifact_prefix=$findings/$target/" -print_final_stats=1)
  if [ "$mode" = ci ]; then
    # The same runs on every machine: no corpus reloads on the clock, and no
    # comparison hints, which would carry pointer values that differ from
    # process to process.
    options+=("-runs=${ci_runs[$target]}" -seed=1 -reload=0 -use_cmp=0 -timeout=120)
  else
    # Forked jobs let the campaign go on past a crash, so one bug does not
    # hide the next.
    options+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1
      "-max_total_time=$seconds" -timeout=25)
  fi
  "$bin/${target}_fuzzer" "${options[@]}" "${inputs[@]}" >"$logs/$target.log" 2>&1
}

if [ "$mode" = ci ]; then
  echo "Fuzzing: ${#targets[@]} targets, fixed runs from seed 1"
else
  echo "Fuzzing: ${#targets[@]} targets for $seconds s each, at once"
fi
declare -A pid status
started=$SECONDS
for target in "${targets[@]}"; do
  run_target "$target" &
  pid[$target]=$!
done
for target in "${targets[@]}"; do
  if wait "${pid[$target]}"; then status[$target]=0; else status[$target]=$?; fi
done
elapsed=$((SECONDS - started))

# stats <target>: "executions exec/s" from the log of either mode.
stats() {
  local log=$logs/$1.log
  if [ "$mode" = ci ]; then
    awk '/^stat::number_of_executed_units:/ {n=$2} /^stat::average_exec_per_sec:/ {r=$2}
         END {print (n ? n : 0), (r ? r : 0)}' "$log"
  else
    # The forking parent's last status line: "#N: ... time: Ts ...".
    awk '/^#[0-9]+: cov:/ {n=substr($1, 2); sub(":", "", n);
           for (i = 1; i < NF; i++) if ($i == "time:") t=$(i + 1)}
         END {sub("s", "", t); print (n ? n : 0), (t > 0 ? int(n / t) : 0)}' "$log"
  fi
}

# signature <target> <input>: what went wrong with one input, in one line.
signature() {
  local target=$1 input=$2
  case "$(basename "$input")" in
    timeout-*) echo "timeout (over the per-input limit)"; return ;;
    oom-*) echo "out of memory"; return ;;
    slow-unit-*) echo "slow input"; return ;;
  esac
  local replay line
  replay=$("$bin/${target}_fuzzer" -timeout=120 "$input" 2>&1) || true
  line=$(grep -m1 -E 'fuzz invariant broken:|Assertion .* failed|^SUMMARY: |ERROR: libFuzzer: ' <<<"$replay" |
    sed -E 's/^==[0-9]+== ?//') || true
  echo "${line:-no longer fails}"
}

# report_findings <target>: one line per kind of finding, with an example.
report_findings() {
  local target=$1 input sig
  local -A count example
  local -a kinds=()
  while IFS= read -r input; do
    sig=$(signature "$target" "$input")
    if [ -z "${count[$sig]:-}" ]; then
      count[$sig]=0
      example[$sig]=$input
      kinds+=("$sig")
    fi
    count[$sig]=$((count[$sig] + 1))
  done < <(find "$findings/$target" -maxdepth 1 -type f -printf '%s %p\n' | sort -n | head -n 50 | cut -d' ' -f2-)
  for sig in "${kinds[@]}"; do
    printf '  %-15s %dx %s\n' "$target" "${count[$sig]}" "$sig"
    printf '  %-15s    e.g. %s\n' "" "${example[$sig]}"
  done
}

echo
printf '%-15s %12s %8s %8s %8s %6s %8s\n' target executions exec/s crashes timeouts ooms corpus
found=0
failed=0
for target in "${targets[@]}"; do
  read -r runs rate < <(stats "$target")
  crashes=$(find "$findings/$target" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' \) | wc -l)
  timeouts=$(find "$findings/$target" -maxdepth 1 -type f -name 'timeout-*' | wc -l)
  ooms=$(find "$findings/$target" -maxdepth 1 -type f -name 'oom-*' | wc -l)
  corpus_dir=$out/corpus/$target
  [ "$mode" = ci ] && corpus_dir=$out/ci-corpus/$target
  corpus=$(find "$corpus_dir" -type f | wc -l)
  printf '%-15s %12d %8d %8d %8d %6d %8d\n' "$target" "$runs" "$rate" "$crashes" "$timeouts" "$ooms" "$corpus"
  slow=$(find "$findings/$target" -maxdepth 1 -type f -name 'slow-unit-*' | wc -l)
  found=$((found + crashes + timeouts + ooms + slow))
  # A run that fails without leaving an input behind (a broken build, a bad
  # option) must not pass for a clean one.
  if [ "${status[$target]}" -ne 0 ] && [ $((crashes + timeouts + ooms)) -eq 0 ]; then
    failed=1
    echo "  $target exited with status ${status[$target]}; see $logs/$target.log"
  fi
done
echo "Wall time: ${elapsed} s; logs in $logs/"

# report_open: whether each open bug's input still fails, without failing
# the run: the fix may be on its way in another branch.
report_open() {
  local input target
  for input in fuzz/regressions/*/open-*; do
    [ -f "$input" ] || continue
    target=$(basename "$(dirname "$input")")
    printf '  %-15s %s: %s\n' "$target" "$input" "$(signature "$target" "$input")"
  done
}
open_bugs=$(report_open)
if [ -n "$open_bugs" ]; then
  echo
  echo "Open bugs (not fuzzed, only replayed; drop the open- prefix once fixed):"
  echo "$open_bugs"
fi

if [ "$found" -gt 0 ]; then
  echo
  echo "Findings (inputs in $findings/<target>/; replay one with $bin/<target>_fuzzer <input>):"
  for target in "${targets[@]}"; do report_findings "$target"; done
  exit 1
fi
[ "$failed" -eq 0 ] || exit 1
echo "Nothing found."
