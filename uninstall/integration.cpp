#include "uninstall/integration.h"

#include "uninstall/app_entries.h"
#include "uninstall/associations.h"
#include "uninstall/integration_host.h"
#include "uninstall/integration_settings.h"
#include "uninstall/settings_store.h"

namespace zvx {

bool ApplyIntegrationWith(SettingsStore& store, IntegrationHost& host, const IntegrationSettings& settings) {
  if (settings.shell_extension != 0 && host.Windows11()) {
    SetContextMenuPackage(store, host, true, settings.ext_all != 0);
  }
  // Refused here means no administrator rights: register nothing.
  if (!RegisterAppPath(store, host)) return false;
  RegisterShellExtension(store, host, false, settings);
  AssociateAll(store, host, settings);
  if (!RegisterProgIds(store, host, u"", u"")) return false;
  WideString icon = store.ReadString(SettingsRoot::kCurrentUser, u"Interface\\Themes", u"ShellExtIcon", u"");
  if (!icon.empty() && !host.FileExists(icon)) icon.clear();
  if (store.IntegrationAllowed()) host.UpdateShortcuts(settings, icon);
  return true;
}

void RemoveIntegrationWith(SettingsStore& store, IntegrationHost& host) {
  const IntegrationSettings none;
  AssociateAll(store, host, none);
  host.NotifyAssociationsChanged(true);
  RegisterShellExtension(store, host, true, none);
  if (store.IntegrationAllowed()) host.UpdateShortcuts(none, u"");
  // Everything else setup changed, and nothing it did not: the classes,
  // ".rev", App Paths in both views and the uninstall entry come back as
  // they were, keys setup created go. A settings file cannot stop this.
  store.RestoreEverything();
  host.NotifyAssociationsChanged(false);
  store.RemoveUserSettings();
}

}  // namespace zvx
