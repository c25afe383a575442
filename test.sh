#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit and
# end-to-end tests, the same tests under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer, the threaded tests under Valgrind's Helgrind (where i386
# runs emulated: again and again with their schedule perturbed, for a fixed
# time), every benchmark once, and the fuzz targets for a shared, bounded time.  Each stage
# prints its wall time and the processor time (user + system) of what it ran
# as it ends.
#
# The sanitizer build needs no i386 program to run, so it compiles beside the
# stages that run them (the tests, the benchmarks), at the lowest priority: it
# takes the cores they leave idle (processes waiting on sockets, timers, the X
# server, a test binary's last share) and only those, so their timing bounds
# see the machine they saw before.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

# The clock runs from the first start, across the rerun under xvfb-run below.
: "${QX_CI_START:=$(date +%s)}"
export QX_CI_START
stage_name=""
stage_from=$(date +%s)
stage_cpu=0
# Processor time (user + system) of the finished children in what the shell
# builtin `times` wrote to a file, in hundredths of a second.
cpu_of() {
  awk 'NR == 2 { t = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); t += p[1] * 60 + p[2] } printf "%d\n", t * 100 }' "$1" 2>/dev/null || echo 0
}
# This shell's, into cpu (`times` reports the calling process's children: it
# must not run in a subshell); a stage's is the difference across it.
cpu_now() {
  local f
  f=$(mktemp)
  times >"$f"
  cpu=$(cpu_of "$f")
  rm -f "$f"
}
# What a background stage used, counted when it is reaped: not the stage's
# in which that happens.
cpu_elsewhere=0
stage() {
  local now cpu
  now=$(date +%s)
  cpu_now
  [ -n "$stage_name" ] && printf '== stage %-18s %5d s  (cpu %d s)\n' "$stage_name" $((now - stage_from)) \
    $(((cpu - stage_cpu - cpu_elsewhere) / 100))
  stage_name=$1
  stage_from=$now
  stage_cpu=$cpu
  cpu_elsewhere=0
}
finish() {
  local rc=$? now
  now=$(date +%s)
  if [ $rc -ne 0 ] && [ -n "$stage_name" ]; then
    printf '== stage %-18s failed after %d s\n' "$stage_name" $((now - stage_from))
  fi
  if [ -n "${bg_pid:-}" ]; then
    kill -- -"$(cat "$bg_log.pid" 2>/dev/null)" 2>/dev/null || true
    kill "$bg_pid" 2>/dev/null || true
  fi
  printf '== total %d s\n' $((now - QX_CI_START))
}

# A stage run in the background at the lowest priority, its output kept in a
# log until bg_wait prints it with the stage's times.
bg_pid=""
bg_start() {
  bg_name=$1
  bg_log=$(mktemp)
  shift
  (
    from=$(date +%s)
    rc=0
    # A process group of its own, so that a failing run ends it whole.  That
    # is a session of its own too, which the kernel's scheduler may weigh as
    # a whole against the others (autogroups), whatever its processes' nice
    # value: the session's own weight is lowered as well.
    setsid bash -c 'echo 19 >/proc/self/autogroup 2>/dev/null; exec nice -n 19 "$@"' bg "$@" &
    echo $! >"$bg_log.pid"
    wait $! || rc=$?
    times >"$bg_log.times"
    echo "$rc $(($(date +%s) - from))" >"$bg_log.status"
    exit "$rc"
  ) >"$bg_log" 2>&1 &
  bg_pid=$!
}
bg_wait() {
  local rc=0 wall cpu group
  # Nothing else runs now: what is left of it runs at the usual priority
  # (where this user may raise it again).
  group=$(cat "$bg_log.pid" 2>/dev/null || true)
  if [ -n "$group" ]; then
    echo 0 >"/proc/$group/autogroup" 2>/dev/null || true
    renice -n 0 -g "$group" >/dev/null 2>&1 || true
  fi
  wait "$bg_pid" || rc=$?
  bg_pid=""
  cat "$bg_log"
  read -r _ wall <"$bg_log.status" || wall=0
  cpu=$(cpu_of "$bg_log.times")
  cpu_elsewhere=$((cpu_elsewhere + cpu))
  rm -f "$bg_log" "$bg_log.times" "$bg_log.status" "$bg_log.pid"
  if [ "$rc" -ne 0 ]; then
    printf '== stage %-18s failed after %d s (beside the others)\n' "$bg_name" "$wall"
    return "$rc"
  fi
  printf '== stage %-18s %5d s  (cpu %d s; beside the stages above)\n' "$bg_name" "$wall" $((cpu / 100))
}

if [ -z "${QX_UNDER_XVFB:-}" ]; then
  stage packages
  bash scripts/deps.sh
  # The PostScript tests render pages with ghostscript (tests only).
  if ! command -v gs >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # A machine whose other packages were all present may have no package
    # lists yet: refresh them when the first try fails.
    $SUDO apt-get install -y -q --no-install-recommends ghostscript ||
      { $SUDO apt-get update -y -q && $SUDO apt-get install -y -q --no-install-recommends ghostscript; }
  fi
  stage ""
  # The X11 tests need a display.  Without one the script runs once more under
  # a virtual server of its own, which xvfb-run ends when the script ends,
  # failures included; its status is the script's.  The marker stops a second
  # rerun.  A display that is set is used as it is.
  if [ -z "${DISPLAY:-}" ]; then
    export QX_UNDER_XVFB=1
    # -noreset: the server does not reset (refusing connections meanwhile)
    # each time the last test process leaves.
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$PWD/$(basename "$0")" "$@"
  fi
fi
trap finish EXIT
# Here the X11 tests fail instead of skipping when no display opens.
export QX_REQUIRE_DISPLAY=1
# Native, or under user-mode emulation where the kernel starts no i386 program.
source scripts/i386env.sh
i386=$QX_I386
echo "i386 programs run $i386"

stage build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_DEBUG_INFO=-g0 >/dev/null
cmake --build build -j"$jobs"

# One clang build with AddressSanitizer and UndefinedBehaviorSanitizer serves
# both the sanitizer test run and the fuzz targets.
bg_start "sanitizer build" bash scripts/sanbuild.sh

stage tests
ctest --test-dir build -j"$jobs" --output-on-failure --timeout 900

stage benchmarks
# Every benchmark once, for the least time: one that can no longer run (an
# assertion, a crash, a set-up or a check of its own that fails and skips it
# with an error) fails here.  What they measure is read elsewhere: natively
# their times, emulated their instruction counts (scripts/insncount.sh).
# One that blocks ends the run after ten minutes (about three are needed on
# two emulated cores), the next benchmark after the last one listed.
rc=0
timeout -k 10 600 build/bench/qxbench --benchmark_min_time=0.01 >build/bench.log 2>&1 || rc=$?
if [ "$rc" -ne 0 ] || grep -q 'ERROR OCCURRED' build/bench.log; then
  [ "$rc" -eq 124 ] && echo "benchmarks: still running after 600 s, stopped"
  echo "benchmarks failed (exit $rc):"
  grep 'ERROR OCCURRED' build/bench.log || true
  echo "the end of their output:"
  tail -40 build/bench.log
  exit 1
fi
echo "benchmarks: $(grep -c '^BM_' build/bench.log) runs, none failed"

stage ""
bg_wait

stage "sanitizer tests"
# LeakSanitizer stops the process's threads with ptrace, which user-mode
# emulation does not offer (the check would hang): there leaks go unchecked.
leaks=1
[ "$i386" = emulated ] && leaks=0
# Nothing runs beside this stage, and a share of the tests spends a third
# of its time waiting (timers, sockets, the programs it starts): one process
# more for every two cores keeps the cores busy (on two emulated cores 590 s
# instead of 710).
ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=$leaks LSAN_OPTIONS=suppressions="$PWD/scripts/lsan.supp" \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-san -j"$((jobs + (jobs + 1) / 2))" --output-on-failure --timeout 900

stage races
# Valgrind runs its own code for the guest and cannot itself run under
# user-mode emulation: there the threaded tests run again and again under
# the sanitizers with their schedule perturbed, for a fixed time.
if [ "$i386" = native ]; then
  bash scripts/valgrind.sh build
else
  bash scripts/perturb.sh build-san
fi

stage fuzz
# One budget of wall time for all targets (scripts/fuzz.sh shares it out).
QX_FUZZ_NO_BUILD=1 bash scripts/fuzz.sh ${QX_FUZZ_SECONDS:+"$QX_FUZZ_SECONDS"}
stage ""
echo "all tests passed"
