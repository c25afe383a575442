#!/usr/bin/env bash
# The race check where Helgrind cannot run (i386 under user-mode emulation):
# the threaded tests (names containing "Threads" or "Concurrent") of each test
# binary of the given build, the sanitizer build by default, run again and
# again with the scheduling perturbation on (QX_PERTURB, platform/qx_perturb.h),
# a new seed for every run, as many processes at once as there are cores.
# Every test runs once; then rounds follow while the next run of a group is
# expected to end within the time budget (QX_PERTURB_SECONDS, 200 s unless
# given).  An ordering fault shows as a failed test or a sanitizer report: the
# stage fails with the group, its seed and the end of its log.
#
#   scripts/perturb.sh [build-dir] [budget-seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-san}
budget=${2:-${QX_PERTURB_SECONDS:-200}}
# Tests of one binary per process, at most this many: a long binary is split
# so that the cores share the work.
group=${QX_PERTURB_GROUP:-12}
# A run that lasts ten times its group's last run and 30 s more, or 300 s,
# has hung: it is cut and fails.
first_cap=300
source scripts/i386env.sh
# The tests' loop counts and time bounds are those they take under Helgrind,
# which this check stands in for: short runs, many of them.
export QX_UNDER_VALGRIND=1
# The tests' own leak check stays with the stages that run each test once in
# its usual order: under a perturbed schedule a block another thread frees
# late, or makes while a kept scope counts, is charged to the test.
export QX_LEAK_CHECK=0
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
out=$build/perturb
rm -rf "$out"
mkdir -p "$out"
start=$SECONDS
# Seeds differ from run to run of the stage; the log gives each one.
base=${QX_PERTURB_BASE:-$(( $(date +%s) % 1000000 * 1000 ))}

bins=() filters=()
for bin in "$build"/tests/test_*; do
  [ -x "$bin" ] || continue
  list=$("$bin" --gtest_list_tests | awk '/^[^ ]/{suite=$1} /^  /{print suite $1}' | grep -E 'Threads|Concurrent' || true)
  [ -n "$list" ] || continue
  while read -r f; do
    bins+=("$bin")
    filters+=("$f")
  done < <(echo "$list" | paste -d: $(printf -- '- %.0s' $(seq "$group")) | sed 's/:*$//')
done
n=${#bins[@]}
if [ "$n" -eq 0 ]; then
  echo "perturb: no threaded tests in $build"
  exit 0
fi

# One run: group g with seed s; its status file holds the exit code and the
# seconds it took.
run() {
  local g=$1 s=$2 cap=$3 rc=0 t0=$SECONDS
  QX_PERTURB=$s timeout -k 10 "$cap" "${bins[$g]}" --gtest_filter="${filters[$g]}" >"$out/$s.log" 2>&1 || rc=$?
  # Written whole under another name, then renamed: collect, in the
  # stage's own shell, may look while this is being written.
  echo "$rc $((SECONDS - t0))" >"$out/$s.status.part"
  mv "$out/$s.status.part" "$out/$s.status"
}

declare -A group_of cost
failed=()
runs=0
# Takes the status of every run that has ended.
collect() {
  local s rc took
  for s in "${!group_of[@]}"; do
    [ -f "$out/$s.status" ] || continue
    read -r rc took <"$out/$s.status"
    local g=${group_of[$s]}
    unset "group_of[$s]"
    runs=$((runs + 1))
    cost[$g]=$took
    if [ "$rc" -ne 0 ]; then
      failed+=("$s")
    else
      rm -f "$out/$s.log"
    fi
  done
}
par=$(nproc)
# Waits until a core is free and takes the runs that ended.
free_slot() {
  while [ "$(jobs -rp | wc -l)" -ge "$par" ]; do wait -n || true; done
  collect
}
launch() {
  group_of[$2]=$1
  run "$1" "$2" "$3" &
}

# The first round: every group once.
for ((g = 0; g < n; g++)); do
  free_slot
  launch "$g" $((base + g)) "$first_cap"
done
wait
collect
first=$((SECONDS - start))
rounds=1
# Further rounds while a run is expected to end within the budget: each
# group's last run is its expected time.
while [ ${#failed[@]} -eq 0 ]; do
  started=0
  for ((g = 0; g < n; g++)); do
    free_slot
    [ ${#failed[@]} -eq 0 ] || break
    c=${cost[$g]:-0}
    [ $((SECONDS - start + c)) -le "$budget" ] || continue
    cap=$((c * 10 + 30))
    [ "$cap" -le "$first_cap" ] || cap=$first_cap
    launch "$g" $((base + rounds * n + g)) "$cap"
    started=1
  done
  [ "$started" -eq 1 ] || break
  rounds=$((rounds + 1))
done
wait
collect

echo "perturb: $n groups of threaded tests, $runs runs in $((SECONDS - start)) s" \
  "(first round $first s, $rounds rounds begun, budget $budget s)"
if [ ${#failed[@]} -gt 0 ]; then
  for s in "${failed[@]}"; do
    read -r rc took <"$out/$s.status"
    g=$(( (s - base) % n ))
    why="exit $rc"
    [ "$rc" -ne 124 ] && [ "$rc" -ne 137 ] || why="hung, cut"
    echo "== perturb: failed ($why after $took s), again with:"
    echo "   QX_UNDER_VALGRIND=1 QX_PERTURB=$s ${bins[$g]} --gtest_filter='${filters[$g]}'"
    echo "   its failures and sanitizer reports, then the end of its log:"
    grep -E -A14 ': Failure$|ERROR: [A-Za-z]+Sanitizer|runtime error:' "$out/$s.log" | head -80 || true
    echo "   ..."
    tail -15 "$out/$s.log"
  done
  exit 1
fi
