// The configurator's two switch passes and the modes they select.
#include "uninstall/switches.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "uninstall/modes.h"

namespace zvx {
namespace {

// Records -wait and -warning in the order the pass acts on them.
class RecordedActions : public SwitchActions {
 public:
  void Pause(std::uint32_t milliseconds) override { events.push_back("pause " + std::to_string(milliseconds)); }
  void ShowDeletionWarning() override { events.push_back("warning"); }
  std::vector<std::string> events;
};

struct Outcome {
  RunOptions options;
  std::vector<std::string> events;
};

// Both passes as the program runs them: "sfxcmd" first, then the command line.
Outcome Parse(const char16_t* environment, const char16_t* command_line) {
  Outcome out;
  RecordedActions actions;
  ParseSwitches(environment, true, out.options, actions);
  ParseSwitches(command_line, false, out.options, actions);
  out.events = actions.events;
  return out;
}

using Events = std::vector<std::string>;
const Events kNone;
const Events kPause{"pause 2000"};
const Events kWarning{"warning"};

TEST(Switches, CommandLineTable) {
  const struct {
    const char16_t* line;
    bool setup;
    bool uninstall;
    int silent;
    bool ext_all;
    bool msi;
    const char16_t* init_spec;
    Events events;
  } cases[] = {
      // No switch at all: uninstall. Words without '-' or '/' never count.
      {u"uninstall.exe", false, true, 0, false, false, u"", kNone},
      {u"\"C:\\Program Files\\Zorvex\\uninstall.exe\"", false, true, 0, false, false, u"", kNone},
      {u"", false, true, 0, false, false, u"", kNone},
      {u"uninstall.exe x \"y z\"", false, true, 0, false, false, u"", kNone},
      // Silent switches are not counted: uninstall.exe /s uninstalls silently.
      {u"uninstall.exe /s", false, true, 1, false, false, u"", kNone},
      {u"uninstall.exe /S", false, true, 1, false, false, u"", kNone},
      {u"uninstall.exe -s5", false, true, 1, false, false, u"", kNone},
      {u"uninstall.exe -s1i", false, true, 2, false, false, u"", kNone},
      {u"uninstall.exe -S1I", false, true, 2, false, false, u"", kNone},
      {u"uninstall.exe -s1x", false, true, 1, false, false, u"", kNone},
      {u"uninstall.exe -s1i -s", false, true, 1, false, false, u"", kNone},  // the last one wins
      // A letter after the s makes another switch, which counts.
      {u"uninstall.exe -sx", false, false, 0, false, false, u"", kNone},
      // Keywords: any case, '-' or '/', compared over their leading units only.
      {u"uninstall.exe -setup", true, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -SETUP", true, false, 0, false, false, u"", kNone},
      {u"uninstall.exe /Setup", true, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -setupx", true, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -setu", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -setup -s", true, false, 1, false, false, u"", kNone},
      {u"uninstall.exe -extall", false, false, 0, true, false, u"", kNone},
      {u"uninstall.exe /EXTALLx", false, false, 0, true, false, u"", kNone},
      {u"uninstall.exe -extal", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -msi", false, false, 0, false, true, u"", kNone},
      {u"uninstall.exe -setup -msi", true, false, 0, false, true, u"", kNone},
      {u"uninstall.exe -ms", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -initA11", false, false, 0, false, false, u"A11", kNone},
      {u"uninstall.exe /INITabc", false, false, 0, false, false, u"abc", kNone},  // the spec keeps its case
      {u"uninstall.exe -init", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe \"-init1 0\"", false, false, 0, false, false, u"1 0", kNone},
      {u"uninstall.exe -init0123456789012345678901234567890123456789XYZ", false, false, 0, false, false,
       u"012345678901234567890123456789012345678", kNone},
      {u"uninstall.exe -initA -initB", false, false, 0, false, false, u"B", kNone},
      {u"uninstall.exe -wait", false, false, 0, false, false, u"", kPause},
      {u"uninstall.exe /WAITING", false, false, 0, false, false, u"", kPause},
      {u"uninstall.exe -wai", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -warning", false, false, 0, false, false, u"", kWarning},
      {u"uninstall.exe /Warnings", false, false, 0, false, false, u"", kWarning},
      {u"uninstall.exe -warn", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -noexplorer", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -noexpl", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -NOEX", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -noe", false, false, 0, false, false, u"", kNone},
      // Unknown switches still count.
      {u"uninstall.exe -x", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe -", false, false, 0, false, false, u"", kNone},
      {u"uninstall.exe /", false, false, 0, false, false, u"", kNone},
      // The program's path never begins with '-', so a first word that does is a switch.
      {u"-setup", true, false, 0, false, false, u"", kNone},
      {u"-s", false, true, 1, false, false, u"", kNone},
      // -wait and -warning act at once, in command-line order.
      {u"uninstall.exe -wait -warning", false, false, 0, false, false, u"", Events{"pause 2000", "warning"}},
      {u"uninstall.exe -warning -wait", false, false, 0, false, false, u"", Events{"warning", "pause 2000"}},
      {u"uninstall.exe -wait -setup -wait", true, false, 0, false, false, u"", Events{"pause 2000", "pause 2000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.line)));
    const Outcome out = Parse(u"", c.line);
    EXPECT_EQ(out.options.setup, c.setup);
    EXPECT_EQ(out.options.uninstall, c.uninstall);
    EXPECT_EQ(out.options.silent, c.silent);
    EXPECT_EQ(out.options.ext_all, c.ext_all);
    EXPECT_EQ(out.options.msi, c.msi);
    EXPECT_EQ(out.options.init_spec, c.init_spec);
    EXPECT_EQ(out.events, c.events);
    EXPECT_EQ(out.options.exit_code, 0);
  }
}

TEST(Switches, OnlySilentAndExtAllCountInTheEnvironment) {
  const struct {
    const char16_t* environment;
    const char16_t* line;
    bool setup;
    bool uninstall;
    int silent;
    bool ext_all;
  } cases[] = {
      // The installer's own command line, with its program name.
      {u"setup.exe -s", u"uninstall.exe", false, true, 1, false},
      {u"setup.exe /s2i", u"uninstall.exe", false, true, 2, false},
      {u"setup.exe -extall", u"uninstall.exe -setup", true, false, 0, true},
      {u"-s -extall", u"uninstall.exe", false, true, 1, true},
      // Every other switch found there is ignored; the command line decides.
      {u"setup.exe -setup", u"uninstall.exe", false, true, 0, false},
      {u"setup.exe -msi -initA11 -noexplorer -x", u"uninstall.exe", false, true, 0, false},
      {u"setup.exe -setup", u"uninstall.exe -noexplorer", false, false, 0, false},
      // The command line's silent switch comes later and wins; without one the environment's stays.
      {u"setup.exe -s", u"uninstall.exe -s1i", false, true, 2, false},
      {u"setup.exe -s1i", u"uninstall.exe -setup", true, false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.environment) + u" | " + c.line));
    const Outcome out = Parse(c.environment, c.line);
    EXPECT_EQ(out.options.setup, c.setup);
    EXPECT_EQ(out.options.uninstall, c.uninstall);
    EXPECT_EQ(out.options.silent, c.silent);
    EXPECT_EQ(out.options.ext_all, c.ext_all);
    EXPECT_FALSE(out.options.msi);
    EXPECT_EQ(out.options.init_spec, u"");
  }
}

TEST(Switches, TheEnvironmentPassNeitherActsNorDecides) {
  RunOptions options;
  RecordedActions actions;
  ParseSwitches(u"setup.exe -wait -warning -setup", true, options, actions);
  EXPECT_EQ(actions.events, kNone);
  EXPECT_FALSE(options.setup);
  EXPECT_FALSE(options.uninstall);  // not even with no switch counted
  ParseSwitches(u"", true, options, actions);
  EXPECT_FALSE(options.uninstall);
  // The command-line pass overwrites the decision each time.
  ParseSwitches(u"uninstall.exe", false, options, actions);
  EXPECT_TRUE(options.uninstall);
  ParseSwitches(u"uninstall.exe -x", false, options, actions);
  EXPECT_FALSE(options.uninstall);
}

// Records what the selected mode runs. The dialog's choice is a desktop
// link only, which the applying step must receive as it was chosen.
class RecordedSteps : public ModeSteps {
 public:
  explicit RecordedSteps(bool dialog_ok) : dialog_ok_(dialog_ok) {}
  bool IntegrationDialog(const RunOptions&, IntegrationSettings& chosen) override {
    steps.push_back("integration dialog");
    chosen.desktop_link = 1;
    chosen.ext_all = 7;  // the mode sets it from the switch
    return dialog_ok_;
  }
  void ApplySetup(const RunOptions& options, const IntegrationSettings& chosen) override {
    IntegrationSettings expected;
    expected.desktop_link = 1;
    expected.ext_all = options.ext_all ? 1 : 0;
    const bool same = std::memcmp(&chosen, &expected, sizeof expected) == 0;
    steps.push_back(std::string("apply") + (same ? "" : " (not the dialog's choice)") +
                    (chosen.ext_all != 0 ? " ext_all" : ""));
  }
  void CopySettingsFile() override { steps.push_back("settings-file copy"); }
  void FinalDialog(const RunOptions&) override { steps.push_back("final dialog"); }
  void UninstallProcedure(const RunOptions&) override { steps.push_back("uninstall"); }
  std::vector<std::string> steps;

 private:
  bool dialog_ok_;
};

TEST(Modes, WhatEachCommandLineRuns) {
  const struct {
    const char16_t* line;
    bool dialog_ok;
    std::vector<std::string> steps;
    int exit_code;
  } cases[] = {
      {u"uninstall.exe", true, {"uninstall"}, 0},
      {u"uninstall.exe /s", true, {"uninstall"}, 0},
      {u"uninstall.exe -setup", true, {"integration dialog", "apply", "settings-file copy", "final dialog"}, 0},
      {u"uninstall.exe -setup -msi -initA1 -extall -s",
       true,
       {"integration dialog", "apply ext_all", "settings-file copy"},
       0},
      // A cancelled integration dialog ends the mode with exit code 1.
      {u"uninstall.exe -setup", false, {"integration dialog"}, 1},
      {u"uninstall.exe -setup -msi", false, {"integration dialog"}, 1},
      // Delay, warning and none modes have nothing left to run after the passes.
      {u"uninstall.exe -wait", true, {}, 0},
      {u"uninstall.exe -warning", true, {}, 0},
      {u"uninstall.exe -noexplorer", true, {}, 0},
      {u"uninstall.exe -msi", true, {}, 0},
      {u"uninstall.exe -extall", true, {}, 0},
      {u"uninstall.exe -unknown", true, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.line)));
    Outcome out = Parse(u"", c.line);
    RecordedSteps steps(c.dialog_ok);
    RunSelectedMode(out.options, steps);
    EXPECT_EQ(steps.steps, c.steps);
    EXPECT_EQ(out.options.exit_code, c.exit_code);
  }
}

}  // namespace
}  // namespace zvx
