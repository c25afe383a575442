// SIGTERM and SIGINT end the program as its own Quit does, its threads
// running, natively and under user-mode emulation, where a thread returning
// from a signal handler comes back with another thread's storage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "builtapp.h"
#include "engine/vi/virecord.h"
#include "mgsource/memory.h"
#include "tools/runvi.h"
#include "tools/vifile.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Read(const std::string& file) {
  std::stringstream s;
  s << std::ifstream(file).rdbuf();
  return s.str();
}

// Waits at most seconds for what to hold.
template <typename F>
bool Within(int seconds, F what) {
  for (const auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end; usleep(20000))
    if (what()) return true;
  return what();
}

// Reaps the child within seconds (else kills it): its wait status, -1 when killed.
int Reap(pid_t pid, int seconds) {
  int status = 0;
  if (Within(seconds, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

const char* Mode(const std::string& emulator) { return emulator.empty() ? "as the tests run" : "emulated"; }

// The built program runs Main.vi (a top-level VI that runs until it is
// aborted, its panel open) with the VI server listening and logging; the
// signal quits it as Quit does: the running VI aborted, the listener
// stopped (its log's last entry), the temporary files deleted, exit 0.
TEST(Signals, ATerminationSignalQuitsTheBuiltProgramWithItsThreadsRunning) {
  ASSERT_EQ(MemInit(), kNoErr);  // the panel writer keeps its heap in the zones
  const std::string emulator = qxtest::Emulator();
  const struct {
    int sig;
    bool emulated;
  } kRuns[] = {{SIGTERM, false}, {SIGINT, false}, {SIGTERM, true}};
  for (const auto& run : kRuns) {
    if (run.emulated && emulator.empty()) continue;
    const std::string how = run.emulated ? emulator : "";
    SCOPED_TRACE(std::string(strsignal(run.sig)) + ", " + Mode(how));
    TempFolder tmp("qx_signals");
    const std::string dir = tmp.Dir();
    const std::string program = builtapp::Build(
        dir, "spin",
        {{"Main.vi",
          vif::WriteWithPanel(runvi::File("Main.vi", runvi::Clumps::kSpin, 1, kVIFlagRunWhenOpened | kVIFlagOpenPanel)),
          archfmt::kFlagTopLevel}});
    std::string log = "C:" + dir + "/servrlog.txt";
    for (char& ch : log) ch = ch == '/' ? '\\' : ch;
    std::ofstream(dir + "/spin.ini") << "[Quenlix]\nserver.tcp.enabled=True\nserver.tcp.port=0\ntcpServer.log=True\n"
                                     << "tcpServer.logPath=" << log << "\n";
    // The script's snapshot comes once the VI has started.
    const pid_t pid =
        builtapp::Spawn(dir, {program, "-pref", dir + "/spin.ini"}, how, "snapshot " + dir + "/running.png\n");
    ASSERT_NE(pid, 0);
    // Running: its VI started and its server listening, a thread for each
    // execution system and more.
    const bool up = Within(60, [&] {
      return std::filesystem::exists(dir + "/running.png") &&
             Read(dir + "/servrlog.txt").find("Turning on server") != std::string::npos;
    });
    const auto threads = [&] {
      std::error_code ec;
      auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
      return ec ? 0 : std::distance(it, std::filesystem::directory_iterator());
    }();
    const auto sent = Clock::now();
    kill(pid, run.sig);
    const int status = Reap(pid, 30);
    const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    ASSERT_TRUE(up) << builtapp::Err(dir);
    EXPECT_GE(threads, 8);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " after " << ms << " ms\n"
                                                               << builtapp::Err(dir);
    EXPECT_LT(ms, 15000) << "ended, but slowly";
    const std::string text = Read(dir + "/servrlog.txt");
    EXPECT_NE(text.find("Turning off server."), std::string::npos) << "the quit stops the listener\n" << text;
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/t")) << "the shut-down deletes its temporary files";
  }
}

// Three signals, each a Close of the frame; the main thread and eight others
// keep their own storage (signal_probe.cpp).
TEST(Signals, EveryThreadKeepsItsOwnStorageWhileSignalsAreTaken) {
  std::vector<std::string> modes{""};
  if (!qxtest::Emulator().empty()) modes.push_back(qxtest::Emulator());
  for (const std::string& how : modes) {
    SCOPED_TRACE(Mode(how));
    TempFolder tmp("qx_sigprobe");
    const std::string out = tmp.Dir() + "/out";
    const pid_t pid = builtapp::Spawn(tmp.Dir(), {QX_SIGNAL_PROBE}, how);
    ASSERT_NE(pid, 0);
    std::string expect = "ready\n";
    bool seen = Within(30, [&] { return Read(out) == expect; });
    for (int sig : {SIGTERM, SIGINT, SIGTERM}) {
      if (!seen) break;
      kill(pid, sig);
      expect += "close\n";
      seen = Within(10, [&] { return Read(out) == expect; });
    }
    const int status = Reap(pid, 10);
    EXPECT_TRUE(seen) << Read(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Read(out);
  }
}

}  // namespace
