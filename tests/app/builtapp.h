// Built applications for the program's own tests: a copy of the program with
// the run-time resources and a VI library appended, run headless with its
// own folders (and an input script when given), its stderr kept.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "emulation.h"
#include "engine/vi/archive_format.h"
#include "temp_folder.h"
#include "tools/appbuild.h"
#include "tools/vilibrary.h"

namespace builtapp {

// A library member: its name, its file and its directory flags.
typedef std::tuple<std::string, rsrcw::Bytes, uInt32> Member;

// Writes dir/name: the program (or another of its builds) with the run-time
// resources and the library.
inline std::string Build(const std::string& dir, const std::string& name, const std::vector<Member>& members,
                         const std::string& program = QX_QUENLIX) {
  qxbuild::VILibraryWriter lib(name + ".qlb");
  for (const auto& [member, file, flags] : members) {
    EXPECT_FALSE(file.empty()) << member << ": the file could not be written";
    qxbuild::LibraryMember m;
    m.name = member;
    m.file = file;
    m.flags = flags;
    lib.Add(m);
  }
  rsrcw::Writer w(FourCC("APPL"), FourCC("QNLX"));
  qxbuild::AddRunTimeResources(&w);
  lib.AddTo(&w);
  const std::string out = dir + "/" + name;
  std::string error;
  EXPECT_TRUE(qxbuild::AppendToProgram(program, w.Write(), out, &error)) << error;
  return out;
}

// The environment of a built program run headless in dir: its temporary,
// run-time and registry files there, and the script when one is given.
inline std::vector<std::string> Env(const std::string& dir, const std::string& script,
                                    const std::string& screen = "640x480") {
  std::filesystem::create_directories(dir + "/t");
  std::vector<std::string> env = {"TMPDIR=" + dir + "/t", "QX_RUNTIME_DIR=" + dir + "/run",
                                  "QX_REGISTRY_FILE=" + dir + "/reg.ini", "QX_UI=headless", "QX_SCREEN=" + screen};
  if (!script.empty()) {
    std::ofstream(dir + "/script.txt") << script;
    env.push_back("QX_INPUT_SCRIPT=" + dir + "/script.txt");
  }
  return env;
}

// The command that runs a built program headless in dir (Env), with the
// script when one is given; stderr goes to dir/err.
inline std::string Command(const std::string& dir, const std::string& program, const std::string& script = "",
                           int seconds = 60, const std::string& screen = "640x480") {
  std::string cmd;
  for (const std::string& e : Env(dir, script, screen)) cmd += e + " ";
  // The time-out's SIGTERM quits the program; should that not end it, a
  // kill follows.  The shell gives way to the time-out (exec): a shell left
  // between them would keep its process group while timeout makes one of its
  // own, and a test that ends the group would leave the program running out
  // its time, holding the test's output open.
  return cmd + "exec timeout -k 10 " + std::to_string(seconds) + " " + program + " 2>" + dir + "/err";
}

// Starts a built program (args[0], its arguments after it) as Command does,
// but as the test's own child (qxtest::SpawnProgram: no shell, no time-out,
// under the emulator when one is named): its process id, 0 when it could
// not start.
inline pid_t Spawn(const std::string& dir, const std::vector<std::string>& args, const std::string& emulator = "",
                   const std::string& script = "") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, (dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const pid_t pid = qxtest::SpawnProgram(args, Env(dir, script), emulator, &fa);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// What a file holds ("" when it is not there).
inline std::string Read(const std::string& file) {
  std::stringstream s;
  s << std::ifstream(file).rdbuf();
  return s.str();
}

// What the program wrote to stderr.
inline std::string Err(const std::string& dir) { return Read(dir + "/err"); }

// Runs the command to its end: the exit status (-1 when killed), and how
// long it took in milliseconds.
inline std::pair<int, long> Run(const std::string& cmd) {
  const auto start = std::chrono::steady_clock::now();
  const int raw = std::system(cmd.c_str());
  const long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                           .count());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ms};
}

}  // namespace builtapp
