// What printing asks of the shell: Page Setup without a printer shows the
// application error 1015 with its text from the run-time file, and the print
// dialog runs between the native-modal marks.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/engine_test_support.h"
#include "mgsource/draw/printmgr.h"
#include "engine/exec/dsprocs.h"
#include "engine/vi/viinst.h"
#include "engine/vi/virecord.h"
#include "engine/runtime_root.h"
#include "mgsource/draw/printinfo.h"
#include "mgsource/draw/printmgr.h"
#include "mgsource/draw/printvi.h"
#include "mgsource/filemgr.h"
#include "mgsource/rsrc.h"
#include "mgsource/thread.h"
#include "shell/appprint.h"
#include "temp_folder.h"

namespace {

// Points QX_PRINTERS at printers.ini in a temporary folder and clears QX_PRINT_DIALOG before the
// print hooks are installed and printing starts. TearDown finishes printing and frees the device
// handles before the runtime root and the engine go.
class BoundaryPrint : public qxtest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(qxtest::StartThreadsAndResources());
    ASSERT_EQ(FInitFileMgr(), kNoErr);
    ASSERT_TRUE(root_.Make("qxprintrt"));
    setenv("QX_PRINTERS", (tmp_.Dir() + "/printers.ini").c_str(), 1);
    unsetenv("QX_PRINT_DIALOG");
    ShellInstallPrintHooks();
    PReadPrintPrefs();
    ShellInitPrinting();
  }
  void TearDown() override {
    ShellFinishPrinting();
    PFreeDevHandles();
    qxtest::TakeWindowDisposals();
    unsetenv("QX_PRINTERS");
    root_.Remove();
    EngineTest::TearDown();
  }
  // Each call rewrites the whole file. In these tests each bracketed section stands for one
  // printer.
  void Printers(const char* text) { std::ofstream(tmp_.Dir() + "/printers.ini") << text; }
  qxtest::RuntimeRoot root_;
  TempFolder tmp_{"qxprintsh"};
};

TEST_F(BoundaryPrint, PageSetupWithoutPrinterShowsTheApplicationError) {
  Printers("[Desk]\n[Gone]\n");
  // The 8 cleared bytes hold the count and the four characters of "Gone".
  LStrHandle name = reinterpret_cast<LStrHandle>(DSNewHClr(8));
  (*name)->cnt = 4;
  std::memcpy((*name)->str, "Gone", 4);
  // Gone is still listed, so it can be made the default printer.
  ASSERT_EQ(SetDefaultPrinter(name, nullptr, 0), kNoErr);
  EXPECT_FALSE(FDInNativeModal()) << "the dialog's marks are balanced";
  // Gone is rewritten out of the list, so the default printer no longer exists when Page Setup
  // asks for it.
  Printers("[Desk]\n");
  UHandle vi = AZNewHClr(4);
  // The error comes back to the caller, and its text from the run-time file is reported exactly
  // once.
  EXPECT_EQ(PPageSetup(vi, 0), kPrintDialogErr);
  EXPECT_EQ(qxtest::Reports::Get().Count("Printer not responding. Check printer configuration."), 1);
  EXPECT_EQ(Failures(), 0);
  AZDisposeHandle(vi);
  DSDisposeHandle(reinterpret_cast<UHandle>(name));
}

// The Print command: a record with every print option off shows its alert
// and prints nothing; a job that fails shows the error with its detail.
// VIs are found by name whatever the case.
TEST_F(BoundaryPrint, PrintCommandShowsItsTextsAndVIsAreFoundByName) {
  InitDSProcs();
  // Printed jobs land in the temporary folder, where the loop below looks for files named job-.
  setenv("QX_PRINT_DIR", tmp_.Dir().c_str(), 1);
  Printers("[Desk]\n[Gone]\n");
  UHandle vi = AZNewHClr(sizeof(VIRecord));
  ASSERT_NE(vi, nullptr);
  UHandle rec = AZNewHClr(kPrintRecordSize);
  reinterpret_cast<PrintRecord*>(*rec)->version = kPrintRecordVersion;
  // The record is cleared, with only its version set.
  VIRec(vi)->printInfo = rec;  // every option off
  // PrintVIWindow answers kNoErr even when it prints nothing; the outcome shows only in the
  // reported alert.
  EXPECT_EQ(PrintVIWindow(vi, 7, 0), kNoErr);
  EXPECT_EQ(qxtest::Reports::Get().Count("All VI print options are currently turned off."), 1);
  for (auto& e : std::filesystem::directory_iterator(tmp_.Dir()))
    EXPECT_NE(e.path().filename().string().rfind("job-", 0), 0u) << "nothing printed";
  LStrHandle name = reinterpret_cast<LStrHandle>(DSNewHClr(8));
  (*name)->cnt = 4;
  std::memcpy((*name)->str, "Gone", 4);
  ASSERT_EQ(SetDefaultPrinter(name, nullptr, 0), kNoErr);
  Printers("[Desk]\n");
  EXPECT_EQ(PrintVIWindow(vi, 7, 0), kNoErr);
  EXPECT_EQ(qxtest::Reports::Get().Count("Unable to print.  Make sure you have installed and selected a default printer."),
            1);
  // A counted name: count byte 7, then the seven characters of Test.vi.
  std::memcpy(VIRec(vi)->name, "\007Test.vi", 8);
  InsertLoadedVI(vi);
  // The name matches with any case. A seven-character name matches, but a six-character prefix
  // does not.
  EXPECT_EQ(FindVIByName(reinterpret_cast<ConstPStr>("\007tEST.VI")), vi);
  EXPECT_EQ(FindVIByName(reinterpret_cast<ConstPStr>("\006Test.v")), nullptr);
  RemoveLoadedVI(vi);
  EXPECT_EQ(FindVIByName(reinterpret_cast<ConstPStr>("\007Test.vi")), nullptr);
  unsetenv("QX_PRINT_DIR");
  DSDisposeHandle(reinterpret_cast<UHandle>(name));
  // The print record belongs to the VI record, so it is disposed before the VI handle.
  AZDisposeHandle(VIRec(vi)->printInfo);
  AZDisposeHandle(vi);
}

}  // namespace
