/*
 * Tests that help pages open in an external viewer and that command lines are split into arguments
 * and started as programs. The viewer is a shell script named by QX_HELP_VIEWER. It writes the
 * arguments it receives to a file and records when SIGTERM ends it. The help test runs with the
 * program's signal setup, so that the quit request can end every running viewer. The command-line
 * test checks the split arguments against fixed cases, then checks which lines start a program.
 */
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

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, so later
// comparisons fail instead of throwing.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Polls every 10 ms for up to 500 rounds, about five seconds. The final check also catches a file
// that appears during the last sleep.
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
  // The script writes to a .tmp file and then renames it, so WaitFor never sees a half-written
  // args file. Sleep runs in the background under wait because sh delays a trap until the
  // foreground command finishes, and wait lets the TERM trap run at once.
  std::ofstream(viewer) << "#!/bin/sh\ntrap 'echo ended > " << ended << "; exit 0' TERM\necho \"$@\" > " << args
                        << ".tmp && mv " << args << ".tmp " << args << "\nsleep 30 & wait\n";
  ASSERT_EQ(chmod(viewer.c_str(), 0755), 0);
  // With the signals as the program has them (put back at the end): the
  // viewer starts without SIGTERM blocked, so that the quit's SIGTERM ends it.
  struct AsTheProgram {
    // The signal mask and SIGPIPE action as they were before PlatSignalsStart. The destructor
    // restores both, so later tests see the process unchanged.
    sigset_t mask;
    struct sigaction pipe {};
    AsTheProgram() {
      pthread_sigmask(SIG_BLOCK, nullptr, &mask);
      sigaction(SIGPIPE, nullptr, &pipe);
      PlatSignalsStart();
    }
    ~AsTheProgram() {
      pthread_sigmask(SIG_SETMASK, &mask, nullptr);
      sigaction(SIGPIPE, &pipe, nullptr);
    }
  } signals;
  // With no DISPLAY and no QX_HELP_VIEWER, PlatHelp has nothing to launch and reports 1.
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
  // The args file is removed before each row, so WaitFor only succeeds on this launch's output.
  // Rows that expect a nonzero result (the missing page) start no viewer, so there is nothing to
  // wait for.
  for (const Row& r : rows) {
    std::filesystem::remove(args);
    ASSERT_EQ(PlatHelp(r.path.c_str(), kPlatHelpShow, r.keyword), r.result) << r.path;
    if (r.result != 0) continue;
    ASSERT_TRUE(WaitFor(args));
    EXPECT_EQ(Slurp(args), r.args);
  }
  // The two successful rows each left a viewer blocked in wait. The quit request must end both,
  // bringing the count to zero.
  EXPECT_EQ(PlatHelpViewers(), 2);
  EXPECT_EQ(PlatHelp(nullptr, kPlatHelpQuit, nullptr), 0);
  EXPECT_EQ(PlatHelpViewers(), 0);
  // Both viewers write the same file with >, so it holds a single line.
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
  // Quotes group spaces into one argument and tabs separate arguments. An unclosed quote runs to
  // the end of the line, and an empty pair of quotes still gives an empty argument.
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
  // A result of 32 or more counts as started. A bare "true" is expected to be found without a
  // path, while an empty line, a missing file and a drive-letter path are expected to fail.
  for (const Run& r : runs) EXPECT_EQ(PlatRunProgram(r.line, false) >= 32, r.started) << r.line;
}

}  // namespace
