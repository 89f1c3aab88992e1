// Native builds (tests, fuzzing) have no registry: reads find nothing and
// writes fail as the system fails a key it cannot open.
#include "common/folders.h"
#include "common/paths.h"
#include "uninstall/settings_registry.h"

namespace zvx {

namespace {

// Every write returns this code, so callers see the same failure a key they may not open would
// give.
constexpr std::uint32_t kErrorAccessDenied = 5;

// Reads report nothing (false or zero length), deletes do nothing, and writes and key creation
// fail.
class AbsentRegistry : public SettingsRegistry {
 public:
  bool ReadDword(SettingsRoot, const WideString&, const WideString&, bool, std::uint32_t&) override { return false; }
  std::uint32_t WriteDword(SettingsRoot, const WideString&, const WideString&, std::uint32_t, bool) override {
    return kErrorAccessDenied;
  }
  std::uint32_t WriteString(SettingsRoot, const WideString&, const WideString&, const WideString&, bool) override {
    return kErrorAccessDenied;
  }
  bool ReadString(SettingsRoot, const WideString&, const WideString&, std::size_t, bool, WideString&) override {
    return false;
  }
  std::uint32_t ValueLength(SettingsRoot, const WideString&, const WideString&, bool) override { return 0; }
  void DeleteValue(SettingsRoot, const WideString&, const WideString&, bool) override {}
  void DeleteKey(SettingsRoot, const WideString&, bool) override {}
  void DeleteKeyTree(SettingsRoot, const WideString&) override {}
  bool KeyExists(SettingsRoot, const WideString&, bool) override { return false; }
  bool ReadValue(SettingsRoot, const WideString&, const WideString&, bool, RegistryValue&) override { return false; }
  std::uint32_t WriteValue(SettingsRoot, const WideString&, const WideString&, const RegistryValue&, bool) override {
    return kErrorAccessDenied;
  }
  std::uint32_t CreateKey(SettingsRoot, const WideString&, bool) override { return kErrorAccessDenied; }
  bool ListKey(SettingsRoot, const WideString&, bool, std::vector<WideString>&, std::vector<WideString>&) override {
    return false;
  }
};

}  // namespace

// One instance for the process, built on first use.
SettingsRegistry& SystemRegistry() {
  static AbsentRegistry registry;
  return registry;
}

// Only the file beside the program counts here; there is no application-data fallback, so without
// it the result is empty.
WideString FindSettingsFile() {
  const WideString path = ModuleSibling(u"Zorvex.ini");
  return PathExists(path) ? path : WideString();
}

}  // namespace zvx
