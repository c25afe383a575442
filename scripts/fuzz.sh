#!/usr/bin/env bash
# Runs every fuzz target for a bounded time, as many at once as there are
# cores; the targets come from the sanitizer build (scripts/sanbuild.sh), which
# is built first unless QX_FUZZ_NO_BUILD is set.
#
#   scripts/fuzz.sh            the stage shares one budget among the targets:
#                              QX_FUZZ_BUDGET seconds of wall time on all cores
#                              (240 by default), whole-file readers weighted
#   scripts/fuzz.sh SECONDS    each target runs SECONDS (times its weight)
#
# Each target first runs its seeds (tests/fuzz/seeds/<name>, the regression
# inputs among them) and what earlier runs found (build-san/fuzz/corpus/<name>),
# handed over as a list of files: under user-mode emulation the fuzzer cannot
# list a folder (it would report "0 files found" and run none of them).
#
# No signal is ever raised in a target: its per-input time-out (-timeout, a
# SIGALRM every few seconds) is off.  Under the emulator a signal handled on
# one thread of a process that has started others leaves that thread with
# another thread's thread-local storage, and a target that starts threads then
# blocks for good.  Instead this script watches each target from outside: one
# that has not ended a minute after its time (and two seconds a seed), or that
# has used no processor time for QX_FUZZ_STALL seconds (blocked), is stopped
# (SIGABRT, so that the fuzzer writes the input it was on as a crash-* file,
# then SIGKILL) and fails the stage, its log shown.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-}
budget=${QX_FUZZ_BUDGET:-240}
stall=${QX_FUZZ_STALL:-30}
# Targets that read whole untrusted files get this many shares of the time.
declare -A weight=([rsrc_fuzz]=3 [unflatten_fuzz]=3 [datalog_fuzz]=3)
# Options of single targets: readers of flat data run under a malloc limit.
declare -A extra=([unflatten_fuzz]="-malloc_limit_mb=64" [dsinflate_fuzz]="-malloc_limit_mb=64" [viload_fuzz]="-malloc_limit_mb=64" [datalog_fuzz]="-malloc_limit_mb=64")
if ! ls tests/fuzz/*_fuzz.cpp >/dev/null 2>&1; then
  echo "no fuzz targets"; exit 0
fi
[ -n "${QX_FUZZ_NO_BUILD:-}" ] || bash scripts/sanbuild.sh
source scripts/i386env.sh
out=build-san/fuzz
mkdir -p "$out/corpus"
rm -f "$out"/*.status "$out"/*.seeds

names=()
total_weight=0
for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  names+=("$name")
  total_weight=$((total_weight + ${weight[$name]:-1}))
done
par=$(nproc)
# Seconds per share: the budget on every core, less a second per target for
# starting and ending it; at least 2 s, so that each target fuzzes past its seeds.
if [ -z "$secs" ]; then
  secs=$(( (budget * par - ${#names[@]}) / total_weight ))
  [ "$secs" -ge 2 ] || secs=2
  echo "fuzz budget ${budget}s on $par cores: ${secs}s a share, $total_weight shares"
fi

# CPU ticks (user + system, all threads) of a process; empty once it is gone.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || true
}

run_target() {
  local name=$1 t=$2 corpus=$out/corpus/$1 seeds=tests/fuzz/seeds/$1 rc=0
  local log=$out/$name.log list=$out/$name.seeds
  mkdir -p "$corpus"
  local args=(-timeout=0 -max_total_time="$t" -rss_limit_mb=1024 -print_final_stats=0 -artifact_prefix="$out/$name-")
  # shellcheck disable=SC2206
  args+=(${extra[$name]:-})
  # One line of names joined by commas, without a newline at its end (the
  # fuzzer would take it as part of the last name).
  local dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  find "${dirs[@]}" -maxdepth 1 -type f | paste -sd, | tr -d '\n' >"$list"
  [ -s "$list" ] && args+=(-seed_inputs=@"$list")
  ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 \
    "build-san/tests/fuzz/$name" "${args[@]}" "$corpus" >"$log" 2>&1 &
  local pid=$! start=$SECONDS last_ticks=-1 last_move=$SECONDS ticks why="" nseeds
  # The wall-clock bound: the fuzzer's own time, its first run of every seed
  # (which its time does not cut short), its start and exit, with room for a
  # loaded machine.
  nseeds=$(tr ',' '\n' <"$list" | grep -c . || true)
  local bound=$((t + 60 + 2 * nseeds))
  while kill -0 "$pid" 2>/dev/null; do
    sleep 0.25
    ticks=$(cpu_ticks "$pid")
    [ -n "$ticks" ] || break
    if [ "$ticks" -gt $((last_ticks + 50)) ]; then
      last_ticks=$ticks
      last_move=$SECONDS
    fi
    if [ $((SECONDS - last_move)) -ge "$stall" ]; then
      why="blocked: no processor time for ${stall}s"
    elif [ $((SECONDS - start)) -ge "$bound" ]; then
      why="hung: still running ${bound}s after it started (its time ${t}s)"
    fi
    if [ -n "$why" ]; then
      kill -ABRT "$pid" 2>/dev/null || true
      for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
      kill -KILL "$pid" 2>/dev/null || true
      break
    fi
  done
  wait "$pid" || rc=$?
  if [ -n "$why" ]; then
    echo "== $name $why" >>"$log"
    rc=124
  fi
  echo "$rc" >"$out/$name.status"
  echo "fuzzed $name for ${t}s: $([ "$rc" -eq 0 ] && echo clean || echo "FAILED ($rc${why:+, $why})")"
}

# Longest first, so that the last targets to start are short ones.
list=()
for name in "${names[@]}"; do
  list+=("$((secs * ${weight[$name]:-1})) $name")
done
while read -r t name; do
  while [ "$(jobs -rp | wc -l)" -ge "$par" ]; do wait -n || true; done
  run_target "$name" "$t" &
done < <(printf '%s\n' "${list[@]}" | sort -rn)
wait

status=0
for name in "${names[@]}"; do
  if [ "$(cat "$out/$name.status" 2>/dev/null)" != 0 ]; then
    echo "== $name failed; the end of its log:"
    tail -50 "$out/$name.log" || true
    status=1
  fi
done
exit $status
