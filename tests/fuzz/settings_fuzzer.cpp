// libFuzzer target: the settings file. The first byte chooses what the store
// does during its run; the rest is the file. Checked:
// - what the file's lines give is written back so that it reads back the
//   same, and writing that again gives the same bytes;
// - through a whole store run, a file is either left byte for byte as it was
//   or rewritten with every entry it had (the store's own changes aside), and
//   it is rewritten only when it was read whole and saving is allowed;
// - with Global\Integration=0 the registry is never reached.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/strings.h"
#include "uninstall/settings_file.h"
#include "uninstall/settings_registry.h"
#include "uninstall/settings_store.h"

namespace {

using zvx::SettingEntry;
using zvx::SettingsFile;
using zvx::SettingsRoot;
using zvx::WideString;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "settings_fuzzer: %s\n", what);
    std::abort();
  }
}

bool SameEntry(const SettingEntry& a, const SettingEntry& b) {
  return a.name == b.name && a.value == b.value && a.type == b.type;
}

// whole receives from DecodeTextFile whether the bytes decoded whole; a null pointer is passed
// when that does not matter.
SettingsFile ParseBytes(const std::vector<unsigned char>& bytes, bool* whole) {
  zvx::Array<WideString> lines;
  zvx::SplitTextLines(zvx::DecodeTextFile(zvx::Array<unsigned char>(bytes.begin(), bytes.end()), whole), lines);
  SettingsFile file;
  file.Parse(lines);
  return file;
}

// Every method goes through Touch, which aborts once forbidden is set and otherwise answers
// "nothing there" or 0.
class GuardedRegistry : public zvx::SettingsRegistry {
 public:
  bool forbidden = false;
  bool ReadDword(SettingsRoot, const WideString&, const WideString&, bool, std::uint32_t&) override {
    return Touch(false);
  }
  std::uint32_t WriteDword(SettingsRoot, const WideString&, const WideString&, std::uint32_t, bool) override {
    return Touch(0);
  }
  std::uint32_t WriteString(SettingsRoot, const WideString&, const WideString&, const WideString&, bool) override {
    return Touch(0);
  }
  bool ReadString(SettingsRoot, const WideString&, const WideString&, std::size_t, bool, WideString&) override {
    return Touch(false);
  }
  std::uint32_t ValueLength(SettingsRoot, const WideString&, const WideString&, bool) override { return Touch(0); }
  void DeleteValue(SettingsRoot, const WideString&, const WideString&, bool) override { Touch(0); }
  void DeleteKey(SettingsRoot, const WideString&, bool) override { Touch(0); }
  void DeleteKeyTree(SettingsRoot, const WideString&) override { Touch(0); }
  bool KeyExists(SettingsRoot, const WideString&, bool) override { return Touch(false); }
  bool ReadValue(SettingsRoot, const WideString&, const WideString&, bool, zvx::RegistryValue&) override {
    return Touch(false);
  }
  std::uint32_t WriteValue(SettingsRoot, const WideString&, const WideString&, const zvx::RegistryValue&,
                           bool) override {
    return Touch(0);
  }
  std::uint32_t CreateKey(SettingsRoot, const WideString&, bool) override { return Touch(0); }
  bool ListKey(SettingsRoot, const WideString&, bool, std::vector<WideString>&, std::vector<WideString>&) override {
    return Touch(false);
  }

 private:
  template <typename T>
  T Touch(T answer) {
    Check(!forbidden, "the registry was reached with Global\\Integration=0");
    return answer;
  }
};

// The process id keeps parallel fuzzing processes off each other's file; ZVX_FUZZ_ROOT, when set,
// replaces /tmp.
std::string ScratchFile() {
  const char* root = std::getenv("ZVX_FUZZ_ROOT");
  return std::string(root != nullptr ? root : "/tmp") + "/zvx_settings_fuzz_" + std::to_string(getpid()) + ".ini";
}

bool WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // An empty input still creates an empty file, with fwrite skipped; a failing fclose also counts
  // as failure.
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::vector<unsigned char> out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  unsigned char buffer[4096];
  // Reads in 4096-byte chunks until fread returns 0; a file that cannot be opened reads as empty.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof(buffer), f)) > 0;) out.insert(out.end(), buffer, buffer + n);
  std::fclose(f);
  return out;
}

// The three flags the store may change by itself, left out of the loss check.
bool IsGlobalFlag(const WideString& name) {
  return name == u"Global\\AppData" || name == u"Global\\Integration" || name == u"Global\\SaveSettings";
}

// The store's run: writes and deletes below HKCU\Fuzz only, plus requests
// that belong to the registry.
void RunStore(zvx::SettingsStore& store, std::uint8_t knobs) {
  // Knob bits 0x01 to 0x40 each add one request; the read of Fuzz\a always happens.
  const SettingsRoot user = SettingsRoot::kCurrentUser;
  store.ReadDword(u"Fuzz", u"a", 1);
  if (knobs & 0x01) store.WriteDword(user, u"Fuzz", u"a", knobs);
  if (knobs & 0x02) store.WriteString(user, u"Fuzz\\Sub", u"b", u"text\r\nHKCU\\Injected=1");
  if (knobs & 0x04) store.DeleteKeyTree(user, u"Fuzz");
  if (knobs & 0x08) store.WriteString(SettingsRoot::kClassesRoot, u".zvx", u"", u"Zorvex");
  if (knobs & 0x10) store.DeleteKeyTree(SettingsRoot::kLocalMachine, u"\\Software\\Zorvex");
  if (knobs & 0x20) store.KeyExists(SettingsRoot::kClassesRoot, u".iso");
  if (knobs & 0x40) store.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Errors are reported silently so that only Check stops the run.
  zvx::InitErrorHandler(zvx::ErrorReporter::Mode::kSilent);
  const std::uint8_t knobs = data[0];
  const std::vector<unsigned char> bytes(data + 1, data + size);

  // The format on its own.
  bool whole = false;
  const SettingsFile first = ParseBytes(bytes, &whole);
  for (const SettingEntry& e : first.entries()) {
    Check(!e.name.empty() && zvx::IsAsciiLetter(e.name[0]) && e.name.find(u'=') == WideString::npos,
          "an entry name the file could not hold");
  }
  // Saving and reloading must keep every entry; the check expects the saved file in name order,
  // and stable_sort keeps entries of the same name in file order so they compare position by
  // position.
  const std::vector<unsigned char> written = first.Serialize();
  bool written_whole = false;
  const SettingsFile second = ParseBytes(written, &written_whole);
  Check(written_whole, "the written file does not decode whole");
  std::vector<SettingEntry> sorted = first.entries();
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SettingEntry& a, const SettingEntry& b) { return a.name < b.name; });
  Check(sorted.size() == second.entries().size(), "entries lost or added by a save");
  for (std::size_t i = 0; i < sorted.size(); ++i) Check(SameEntry(sorted[i], second.entries()[i]), "entry changed");
  // Saving the reloaded file must give the same bytes, so a save is idempotent.
  Check(second.Serialize() == written, "a second save differs");

  // A whole run of the store over the file.
  const std::string path = ScratchFile();
  // Without a scratch file the store part is skipped.
  if (!WriteAll(path, bytes)) return 0;
  GuardedRegistry registry;
  const SettingEntry* integration = first.Find(u"Global\\Integration");
  // The registry is closed only when the file has Global\Integration and its number is 0.
  registry.forbidden = integration != nullptr && zvx::SettingNumber(integration->value) == 0;
  const SettingEntry* save = first.Find(u"Global\\SaveSettings");
  // Rewriting is allowed only for a file that decoded whole and whose SaveSettings is missing or
  // non-zero.
  const bool may_save = whole && (save == nullptr || zvx::SettingNumber(save->value) != 0);
  {
    // The store lives only inside this block, so it is destroyed before the file is read back.
    zvx::SettingsStore store(WideString(path.begin(), path.end()), registry);
    RunStore(store, knobs);
  }
  const std::vector<unsigned char> after = ReadAll(path);
  std::remove(path.c_str());
  // A file left unchanged passes whatever it held.
  if (after == bytes) return 0;
  Check(may_save, "a file that was not read whole, or with SaveSettings=0, was rewritten");
  const SettingsFile reread = ParseBytes(after, nullptr);
  for (const SettingEntry& e : first.entries()) {
    if (IsGlobalFlag(e.name) || e.name.compare(0, 10, u"HKCU\\Fuzz\\") == 0) continue;
    const SettingEntry* kept = reread.Find(e.name);
    // The reference is first.Find rather than e, so with duplicate names the entry Find picks must
    // survive.
    Check(kept != nullptr && SameEntry(*kept, *first.Find(e.name)), "a setting of the file was lost");
  }
  // Knob 0x02 writes a value holding a CR LF and a HKCU\Injected=1 line; such an entry may appear
  // only if the original file had it.
  Check(reread.Find(u"HKCU\\Injected") == nullptr || first.Find(u"HKCU\\Injected") != nullptr,
        "a value's line break made an entry");
  return 0;
}
