// The self-extractor's string-table ids, from the same definitions as its
// string-table resource.
#pragma once

#include <cstdint>

#include "common/platform.h"

namespace zvx {

enum SfxStringId : std::uint32_t {
#define ZVX_STRING(id, name, text) name = id,
#include "sfx/zipstub_strings.def"
#undef ZVX_STRING
};

// The same table for the host build, where there are no resources.
extern const platform::HostStringTable kSfxStringTable;

}  // namespace zvx
