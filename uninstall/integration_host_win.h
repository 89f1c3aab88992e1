// Windows only: the system behind the registration steps.
#pragma once

#include "uninstall/integration_host.h"

namespace zvx {

// Implements each IntegrationHost call against the running Windows system. Each override keeps the
// contract its base declaration states, such as StartPackageInstaller's bounded wait.
class SystemIntegrationHost : public IntegrationHost {
 public:
  bool Windows11() override;
  std::uint32_t WindowsVersion() override;
  WideString ProgramPath() override;
  bool FileExists(const WideString& path) override;
  void WriteTemplate(const WideString& path, const std::uint8_t* bytes, std::size_t size) override;
  void NotifyAssociationsChanged(bool flush) override;
  bool StartPackageInstaller(const WideString& installer, const WideString& parameters, bool wait) override;
  void UpdateShortcuts(const IntegrationSettings& settings, const WideString& icon) override;
};

}  // namespace zvx
