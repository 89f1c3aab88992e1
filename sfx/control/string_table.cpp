/*
 * Defines kSfxStringTable from the same definitions as the string ids.
 */
#include "sfx/control/string_ids.h"

namespace zvx {
#define ZVX_TABLE_NAME kSfxStringTable
#define ZVX_TABLE_DEF "sfx/zipstub_strings.def"
#include "common/host_string_table.inc"
}  // namespace zvx
