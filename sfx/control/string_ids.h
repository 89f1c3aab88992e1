// The self-extractor's string-table ids, from the same definitions as its
// string-table resource (the engine's texts are part of it).
#pragma once

#include <cstdint>

#include "common/platform.h"
#include "sfx/zip/engine_messages.h"  // the engine's own ids

namespace zvx {

enum SfxStringId : std::uint32_t {
#define ZVX_STRING(id, name, text) name = id,
#define ZVX_CONTROL_STRINGS_ONLY
#include "sfx/zipstub_strings.def"
#undef ZVX_CONTROL_STRINGS_ONLY
#undef ZVX_STRING
};

// The same table for the host build, where there are no resources.
extern const platform::HostStringTable kSfxStringTable;

}  // namespace zvx
