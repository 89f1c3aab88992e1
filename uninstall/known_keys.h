// The configurator's translatable items: every key "uninstall.lng" can use.
#pragma once

#include "common/language_file.h"

namespace zvx {

extern const KnownKeys kUninstallKnownKeys;

}  // namespace zvx
