#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/qx_help.h"
#include "platform/qx_process.h"
#include "platform/qx_signals.h"
#include "temp_folder.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WaitFor(const std::string& path) {
  for (int i = 0; i < 500 && !std::filesystem::exists(path); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(path);
}

TEST(Help, ViewerGetsPathAndFragmentAndQuitEndsIt) {
  TempFolder tmp("qxhelp");
  std::string help = tmp.Dir() + "/manual.html", args = tmp.Dir() + "/args", ended = tmp.Dir() + "/ended";
  std::ofstream(help) << "<html></html>";
  std::string viewer = tmp.Dir() + "/viewer.sh";
  std::ofstream(viewer) << "#!/bin/sh\ntrap 'echo ended > " << ended << "; exit 0' TERM\necho \"$@\" > " << args
                        << ".tmp && mv " << args << ".tmp " << args << "\nsleep 30 & wait\n";
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  unsetenv("DISPLAY");
  {
    unsetenv("QX_HELP_VIEWER");
    EXPECT_EQ(PlatHelp(help.c_str(), kPlatHelpShow, nullptr), 1);  // headless, no viewer
  }
  setenv("QX_HELP_VIEWER", viewer.c_str(), 1);
  struct Row {
    std::string path;
    const char* keyword;
    int32_t result;
    std::string args;
  } rows[] = {
      {tmp.Dir() + "/missing.html", "x", 1, ""},
      {help, "Loops", 0, help + "#Loops\n"},
      {help, nullptr, 0, help + "\n"},
  };
  for (const Row& r : rows) {
    std::filesystem::remove(args);
    ASSERT_EQ(PlatHelp(r.path.c_str(), kPlatHelpShow, r.keyword), r.result) << r.path;
    if (r.result != 0) continue;
    ASSERT_TRUE(WaitFor(args));
    EXPECT_EQ(Slurp(args), r.args);
  }
  EXPECT_EQ(PlatHelpViewers(), 2);
  EXPECT_EQ(PlatHelp(nullptr, kPlatHelpQuit, nullptr), 0);
  EXPECT_EQ(PlatHelpViewers(), 0);
  EXPECT_EQ(Slurp(ended), "ended\n");
  unsetenv("QX_HELP_VIEWER");
}

TEST(RunProgram, SplitsAndStarts) {
  struct Split {
    const char* line;
    std::vector<std::string> args;
  } splits[] = {
      {"", {}},
      {"  a\tb  ", {"a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -v", {"C:\\Program Files\\x.exe", "-v"}},
      {"a \"unclosed quote", {"a", "unclosed quote"}},
      {"\"\" b", {"", "b"}},
  };
  for (const Split& s : splits) EXPECT_EQ(PlatSplitCommandLine(s.line), s.args) << s.line;
  struct Run {
    const char* line;
    bool started;
  } runs[] = {
      {"/bin/true", true},
      {"\"/bin/true\" with args", true},
      {"true", true},
      {"/no/such/program", false},
      {"", false},
      {"Q:\\unmapped\\drive.exe", false},
  };
  for (const Run& r : runs) EXPECT_EQ(PlatRunProgram(r.line, false) >= 32, r.started) << r.line;
}

// The programs the program starts (a command line, the help viewer) begin
// with the signals it was started with, not with the termination signals
// it blocks in all its threads and SIGPIPE, which it ignores.
TEST(RunProgram, AChildStartsWithTheSignalsTheProgramStartedWith) {
  TempFolder tmp("qxspawnsig");
  const std::string script = tmp.Dir() + "/status.sh", help = tmp.Dir() + "/help.html";
  // The shell becomes grep, which reads what it was started with.
  std::ofstream(script) << "#!/bin/sh\nexec grep -E '^Sig(Blk|Ign)' /proc/self/status > \"$1.sig\"\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  std::ofstream(help) << "<html></html>";
  // The bits of SIGTERM, SIGINT and SIGPIPE: blocked and ignored as this
  // thread has them before it does what the program does first.
  const uint64_t ours = 1ull << (SIGTERM - 1) | 1ull << (SIGINT - 1) | 1ull << (SIGPIPE - 1);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
  uint64_t blocked = 0, ignored = 0;
  for (int sig : {SIGTERM, SIGINT, SIGPIPE}) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    if (sigismember(&before, sig) == 1) blocked |= 1ull << (sig - 1);
    if (now.sa_handler == SIG_IGN) ignored |= 1ull << (sig - 1);
  }
  struct sigaction pipe {};
  sigaction(SIGPIPE, nullptr, &pipe);
  PlatSignalsStart();
  setenv("QX_HELP_VIEWER", script.c_str(), 1);
  EXPECT_GE(PlatRunProgram((script + " " + tmp.Dir() + "/run").c_str(), false), 32);
  EXPECT_EQ(PlatHelp(help.c_str(), kPlatHelpShow, nullptr), 0);
  unsetenv("QX_HELP_VIEWER");
  // Put back for the tests after.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(SIGPIPE, &pipe, nullptr);
  for (const std::string& sig : {tmp.Dir() + "/run.sig", help + ".sig"}) {
    std::string text;
    for (int i = 0; i < 500 && (text = Slurp(sig)).find("SigIgn:") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto bits = [&](const char* key) {
      const size_t at = text.find(key);
      return at == std::string::npos ? ~0ull : std::stoull(text.substr(at + std::strlen(key)), nullptr, 16);
    };
    EXPECT_EQ(bits("SigBlk:") & ours, blocked) << sig << "\n" << text;
    EXPECT_EQ(bits("SigIgn:") & ours, ignored) << sig << "\n" << text;
  }
  EXPECT_EQ(PlatHelp(nullptr, kPlatHelpQuit, nullptr), 0);
}

}  // namespace
