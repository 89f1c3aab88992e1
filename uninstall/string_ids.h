// The configurator's string-table ids, from the same definitions as its
// string-table resource.
#pragma once

#include <cstdint>

#include "common/platform.h"

namespace zvx {

enum UninstallStringId : std::uint32_t {
#define ZVX_STRING(id, name, text) name = id,
#include "uninstall/uninstall_strings.def"
#undef ZVX_STRING
};

extern const platform::HostStringTable kUninstallStringTable;

}  // namespace zvx
