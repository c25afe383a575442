// SIGTERM and SIGINT quit the built program as its own Quit does, its
// threads running, also under user-mode emulation, where a thread returning
// from a signal handler comes back with another thread's storage.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "builtapp.h"
#include "engine/vi/virecord.h"
#include "mgsource/memory.h"
#include "tools/runvi.h"
#include "tools/vifile.h"

namespace {

// Waits at most ms for done().
template <typename F>
bool Within(int ms, F done) {
  for (int i = 0; i <= ms / 20; ++i, usleep(20000))
    if (done()) return true;
  return false;
}

// The program runs Main.vi (a top-level VI that runs until it is aborted,
// its panel open) with the VI server listening and logging.  The signal
// quits it as Quit does, within seconds: the VI aborted, the listener
// stopped (the log's last entry), the temporary files deleted, exit 0.
// SIGINT's run is emulated where an emulator is installed.
TEST(Signals, ATerminationSignalQuitsTheBuiltProgramWithItsThreadsRunning) {
  ASSERT_EQ(MemInit(), kNoErr);  // the panel writer keeps its heap in the zones
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    TempFolder tmp("qx_signals");
    const std::string dir = tmp.Dir(), log = dir + "/servrlog.txt";
    const vif::VIFile vi = runvi::File("Main.vi", runvi::Clumps::kSpin, 1, kVIFlagRunWhenOpened | kVIFlagOpenPanel);
    const std::string program =
        builtapp::Build(dir, "spin", {{"Main.vi", vif::WriteWithPanel(vi), archfmt::kFlagTopLevel}});
    std::string logText = "C:" + log;
    for (char& ch : logText) ch = ch == '/' ? '\\' : ch;
    std::ofstream(dir + "/spin.ini") << "[Quenlix]\nserver.tcp.enabled=True\nserver.tcp.port=0\ntcpServer.log=True\n"
                                     << "tcpServer.logPath=" << logText << "\n";
    // The script's snapshot comes once the VI has started.
    const pid_t pid = builtapp::Spawn(dir, {program, "-pref", dir + "/spin.ini"},
                                      sig == SIGINT ? qxtest::Emulator() : "", "snapshot " + dir + "/running.png\n");
    ASSERT_NE(pid, 0);
    const bool up = Within(60000, [&] {
      return std::filesystem::exists(dir + "/running.png") &&
             builtapp::Read(log).find("Turning on server") != std::string::npos;
    });
    kill(pid, sig);
    int status = -1;
    if (!Within(15000, [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      status = -1;
    }
    ASSERT_TRUE(up) << builtapp::Err(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << builtapp::Err(dir);
    EXPECT_NE(builtapp::Read(log).find("Turning off server."), std::string::npos) << "the quit stops the listener";
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/t")) << "the shut-down deletes its temporary files";
  }
}

}  // namespace
