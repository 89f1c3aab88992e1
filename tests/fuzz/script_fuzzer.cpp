// libFuzzer target: the script interpreter on arbitrary comments. The first
// byte chooses the switches' state and the host's answers; every following
// byte is one UTF-16 unit (bytes 0x80 and above stand for a few units the
// rules care about). All passes run in the run's order, and each host call
// is checked against what the interpreter may ask for in that pass.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sfx/control/script.h"

namespace {

using zvx::ScriptPass;
using zvx::WideString;

// Prints the failed property and aborts, so the fuzzer records the input as a crash.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "script_fuzzer: %s\n", what);
    std::abort();
  }
}

// Stands in for the host: each callback checks that it arrives in the pass the driver stored in
// pass before calling RunScriptPass, and its answers come from the knob bits: 0x07 how many folder
// probes find an existing folder, 0x10 the yes/no answer, 0x20 whether a programs folder exists,
// 0x40 whether the temp path ends in a separator, 0x80 whether a saved destination is found.
class Host : public zvx::ScriptHost {
 public:
  explicit Host(std::uint8_t knobs) : knobs_(knobs) {}
  ScriptPass pass = ScriptPass::kEarly;

  void SetTitle(const WideString&) override { Check(pass == ScriptPass::kContent, "title outside pass 0"); }
  void SetDestinationText(const WideString&) override {
    Check(pass == ScriptPass::kContent || pass == ScriptPass::kTempFolder, "destination outside passes 0 and 1");
  }
  void AddDestinationChoice(const WideString&) override {
    Check(pass == ScriptPass::kContent, "destination choice outside pass 0");
  }
  bool AskYesNo(const WideString& question, const WideString& caption) override {
    Check(pass == ScriptPass::kTempFolder, "question outside pass 1");
    Check(question.size() <= 2048, "question longer than 2048 units");
    Check(!question.empty() || !caption.empty(), "empty question asked");
    return (knobs_ & 0x10) != 0;
  }
  void EndDialog(int result) override {
    // ended_ outlives the passes, so across the whole run the dialog may end once, and only with
    // result 1.
    Check(result == 1 && !ended_, "dialog ended twice or with a wrong result");
    ended_ = true;
  }
  WideString ProgramsFolder() override { return (knobs_ & 0x20) ? u"C:\\Program Files" : u""; }
  WideString TempPath() override { return (knobs_ & 0x40) ? u"C:\\Temp\\" : u"C:\\Temp"; }
  NewFolder MakeNewFolder(const WideString& path, bool) override {
    Check(!path.empty(), "a folder with no name made");
    // probes_ counts across all passes; with knobs & 0x07 equal to 3, the first three calls answer
    // kExists and every later one kMade.
    return ++probes_ <= (knobs_ & 0x07) ? NewFolder::kExists : NewFolder::kMade;
  }
  void RemoveEmptyFolder(const WideString& path) override { Check(!path.empty(), "a folder with no name removed"); }
  bool LoadSavedDestination(const WideString&, WideString& remembered) override {
    // remembered is filled even when the answer is false.
    remembered = u"D:\\Saved";
    return (knobs_ & 0x80) != 0;
  }
  void RunSetupCommand(const WideString&, zvx::ShowState show, bool is_presetup) override {
    Check(pass == (is_presetup ? ScriptPass::kPresetup : ScriptPass::kSetup), "program started in the wrong pass");
    const int state = static_cast<int>(show);
    Check(state == 0 || state == 1 || state == 3 || state == 6, "unknown show state");
  }
  void DeleteMatching(const WideString& mask) override {
    Check(pass == ScriptPass::kDelete && !mask.empty(), "bad delete");
  }
  void CreateShortcut(const zvx::Array<WideString>& parameters) override {
    Check(pass == ScriptPass::kShortcut && parameters.size() >= 2, "bad shortcut");
  }

 private:
  std::uint8_t knobs_;
  std::uint32_t probes_ = 0;
  bool ended_ = false;
};

// Bytes from 0x80 up map to kHighUnits[b % 13], the count including the final 0; for example 0x80
// gives 128 % 13 = 11, the low surrogate alone, and 0x81 gives index 12, a 0 unit inside the
// comment.
const char16_t kHighUnits[] = {u'\r', u'\n', u'{', u'}', u'=', u',', u'"', u'<', u'>', u'\\', 0xD83D, 0xDE00, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t knobs = data[0];
  WideString comment;
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    comment.push_back(b < 0x80 ? char16_t(b) : kHighUnits[b % (sizeof(kHighUnits) / sizeof(kHighUnits[0]))]);
  }
  Host host(knobs);
  zvx::SfxSettings settings;
  zvx::SfxRunState state;
  // Knob bit 0x08 starts the run in silent mode 1, marked as coming from the command line.
  settings.silent_mode = (knobs & 0x08) ? 1 : 0;
  settings.silent_from_command_line = settings.silent_mode == 1;
  // One settings and one run state carry through all passes, in this fixed order, as each pass may
  // read what an earlier one left.
  for (ScriptPass pass : {ScriptPass::kEarly, ScriptPass::kContent, ScriptPass::kLicense, ScriptPass::kTempFolder,
                          ScriptPass::kPresetup, ScriptPass::kDelete, ScriptPass::kShortcut, ScriptPass::kSetup}) {
    const bool was_silent = settings.silent_mode == 1;
    host.pass = pass;
    zvx::RunScriptPass(host, comment, pass, settings, state);
    // Once silent mode is 1 before a pass, no pass may lower it.
    Check(!was_silent || settings.silent_mode == 1, "silent mode 1 changed");
  }
  return 0;
}
