// One run of the configurator's settings as the program makes it: the
// process's store finds "Zorvex.ini" beside this program (or uses the
// registry), the integration settings are loaded and saved, a few values are
// written and deleted, and the file is written back when the process ends.
// Prints what it read, one "name value" line each, for the whole-run tests.
#include <cstdio>

#include "uninstall/integration_settings.h"
#include "uninstall/settings_store.h"

int wmain() {
  using zvx::SettingsRoot;
  zvx::SettingsStore& store = zvx::Settings();
  std::printf("desktop %u\n", unsigned(store.ReadDword(u"Setup\\Links", u"Desktop", 99)));
  std::printf("integration %d\n", store.IntegrationAllowed() ? 1 : 0);

  zvx::IntegrationSettings settings;
  zvx::LoadIntegrationSettings(settings);
  settings.desktop_link = 1;
  zvx::SaveIntegrationSettings(settings);
  store.WriteString(SettingsRoot::kCurrentUser, u"Setup\\MenuItems", u"AlwaysArc", u"*.iso;*.img");
  store.WriteDword(SettingsRoot::kLocalMachine, u"Setup", u"MachineValue", 5);
  store.DeleteValue(SettingsRoot::kCurrentUser, u"Setup", u"Gone");
  store.DeleteKeyTree(SettingsRoot::kCurrentUser, u"Setup\\Old");

  // Requests that only the registry can answer: skipped with Integration=0.
  if (!store.IntegrationAllowed()) {
    store.WriteString(SettingsRoot::kClassesRoot, u".zvxprobe", u"", u"Zorvex");
    store.WriteDword(SettingsRoot::kLocalMachine, u"\\Software\\ZvxProbe", u"x", 1);
    store.WriteString(SettingsRoot::kCurrentUser, u"\\Software\\ZvxProbe", u"y", u"text");
    store.DeleteKeyTree(SettingsRoot::kCurrentUser, u"\\Software\\ZvxProbeKeep");
    store.DeleteValue(SettingsRoot::kCurrentUser, u"\\Software\\ZvxProbeKeep\\Sub", u"v");
    store.SetRegistryView32(true);
    store.WriteDword(SettingsRoot::kLocalMachine, u"\\Software\\ZvxProbe32", u"x", 1);
    store.DeleteKey(SettingsRoot::kCurrentUser, u"\\Software\\ZvxProbeKeep\\Sub");
    store.SetRegistryView32(false);
    std::printf("exists %d\n", store.KeyExists(SettingsRoot::kClassesRoot, u".zvxprobe") ? 1 : 0);
  }
  return 0;
}
