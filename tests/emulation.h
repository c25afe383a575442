// Whether the tests run under user-mode emulation of i386 (QEMU), as they do
// on an x86-64 kernel without 32-bit support.  A handful of checks look at
// what only a real i386 process shows (the x87 unit's own transcendental
// results, kernel views of the process such as /proc/<tid>/syscall, ptrace):
// they skip there and say why.
#ifndef QX_TESTS_EMULATION_H
#define QX_TESTS_EMULATION_H

#include <signal.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace qxtest {

// The emulator answers uname() with the guest's machine; a native i386
// process on an x86-64 kernel sees x86_64.  The registered handler tells an
// emulated process from one on a real 32-bit kernel.
inline bool UnderUserModeEmulation() {
  static const bool emulated = [] {
    struct utsname u {};
    if (uname(&u) != 0) return false;
    return std::strcmp(u.machine, "x86_64") != 0 && access("/proc/sys/fs/binfmt_misc/qemu-i386", F_OK) == 0;
  }();
  return emulated;
}

// Loop counts of the long randomised tests that check the code against a
// model or a reference over random inputs: all of them on a real i386
// machine, a quarter under user-mode emulation (where CI runs every test
// twice, once under the sanitizers, within its time), a twentieth under
// Valgrind.
inline int LoopsForHost(int n) {
  const int part = std::getenv("QX_UNDER_VALGRIND") ? 20 : UnderUserModeEmulation() ? 4 : 1;
  return n / part > 0 ? n / part : 1;
}

// The emulator keeps one descriptor table for all threads of a process, and
// a thread returning from a signal handler reloads its thread register from
// it: it comes back with the thread-local storage of the thread started
// last (its own identity, errno, allocator caches).  The program therefore
// runs no handler (platform/qx_signals.h): it blocks SIGTERM and SIGINT in
// every thread and takes them on one thread that waits for them, which sees
// only what is sent to the process.  A test sends its signal to its own
// process so, as a user or a service manager would.
inline int RaiseSignal(int sig) { return kill(getpid(), sig); }

// The emulator a test runs an i386 program under to meet what only
// emulation shows, where the tests run natively and QEMU's user-mode
// emulator is installed; "" otherwise (emulated tests run their programs
// emulated anyway; without the emulator only native runs are made).
inline std::string Emulator() {
  constexpr const char* kQemu = "/usr/bin/qemu-i386-static";
  return !UnderUserModeEmulation() && access(kQemu, X_OK) == 0 ? kQemu : "";
}

// Starts args[0] with the rest of args, the environment env followed by
// this process's own without its QX_ and TMPDIR entries, and fa (optional),
// under the emulator when one is named (Emulator()); with SIGTERM and SIGINT
// at their default actions and no signal blocked, as an interactive shell
// starts a program, whatever this process was started with (a script's
// background job ignores SIGINT).  Its process id, 0 when it did not start.
inline pid_t SpawnProgram(std::vector<std::string> args, std::vector<std::string> env, const std::string& emulator,
                          const posix_spawn_file_actions_t* fa = nullptr) {
  // Under the emulator, as scripts/i386env.sh sets them: the address space
  // AddressSanitizer expects, and no leak check at exit (it stops the
  // threads with ptrace, which the emulator does not offer, and hangs).
  bool asan = false;
  if (!emulator.empty()) {
    args.insert(args.begin(), emulator);
    env.push_back("QEMU_RESERVED_VA=0xbffff000");
  }
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "QX_", 3) == 0 || std::strncmp(*e, "TMPDIR=", 7) == 0) continue;
    env.push_back(*e);
    if (!emulator.empty() && std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) {
      env.back() += ":detect_leaks=0";  // the last setting of an option holds
      asan = true;
    }
  }
  if (!emulator.empty() && !asan) env.push_back("ASAN_OPTIONS=detect_leaks=0");
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(a.data());
  for (std::string& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  sigset_t none, ours;
  sigemptyset(&none);
  sigemptyset(&ours);
  sigaddset(&ours, SIGTERM);
  sigaddset(&ours, SIGINT);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &ours);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], fa, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : 0;
}

// In a child process of the test: SIGTERM and SIGINT at their default
// actions, as SpawnProgram starts a program.
inline void DefaultTerminationActions() {
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

// Ends a child started by the test with sig and reaps it (pid negative: its
// process group, reaping -pid).  A child that has not ended 5 s after the
// signal is killed (the group too), so that a program that does not act on
// it cannot hold the test.
inline void EndChild(pid_t pid, int sig, int* status = nullptr) {
  const pid_t child = pid < 0 ? -pid : pid;
  auto reap = [child](int* got, int options) {
    pid_t r;
    while ((r = waitpid(child, got, options)) < 0 && errno == EINTR) {
    }
    return r;
  };
  int got = 0;
  kill(pid, sig);
  pid_t ended = 0;
  for (int i = 0; i < 500 && (ended = reap(&got, WNOHANG)) == 0; ++i) usleep(10000);
  if (ended == 0) {
    kill(pid, SIGKILL);
    reap(&got, 0);
  }
  // What the leader leaves of its group (a program under a wrapper that
  // has gone) goes too.
  if (pid < 0) kill(pid, SIGKILL);
  if (status) *status = got;
}

}  // namespace qxtest

#define QX_SKIP_UNDER_EMULATION(why)                                       \
  do {                                                                     \
    if (::qxtest::UnderUserModeEmulation()) GTEST_SKIP() << "emulated i386: " << (why); \
  } while (0)

#endif
