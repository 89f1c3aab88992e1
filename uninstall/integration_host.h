// What registering the archiver needs from the system besides the settings
// store: the version answers, the program's folder, files, the shell's change
// notification, the context-menu package installer and the shortcuts. Windows
// has the real one; tests bring their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace zvx {

struct IntegrationSettings;

class IntegrationHost {
 public:
  virtual ~IntegrationHost() = default;
  virtual bool Windows11() = 0;
  // Major * 256 + minor.
  virtual std::uint32_t WindowsVersion() = 0;
  // The full path of the running program.
  virtual WideString ProgramPath() = 0;
  virtual bool FileExists(const WideString& path) = 0;
  // Writes a "New" menu template unless a file of that size is there already.
  virtual void WriteTemplate(const WideString& path, const std::uint8_t* bytes, std::size_t size) = 0;
  // SHCNE_ASSOCCHANGED; flush: wait until the shell has taken it.
  virtual void NotifyAssociationsChanged(bool flush) = 0;
  // Starts the context-menu package installer; wait: at most 20 s for it
  // to end. False when it could not be started.
  virtual bool StartPackageInstaller(const WideString& installer, const WideString& parameters, bool wait) = 0;
  // Creates or removes the desktop and start-menu shortcuts and the program
  // groups as the settings say.
  virtual void UpdateShortcuts(const IntegrationSettings& settings, const WideString& icon) = 0;
};

}  // namespace zvx
