// The engine's texts as a table for the host build. A file of its own: the
// module takes its texts from its resources and does not link this.
#include "sfx/zip/engine_messages.h"

namespace zvx {
#define ZVX_TABLE_NAME kEngineStringTable
#define ZVX_TABLE_DEF "sfx/zip/engine_strings.def"
#include "common/host_string_table.inc"
}  // namespace zvx
