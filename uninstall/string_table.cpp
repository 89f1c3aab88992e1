/*
 * Builds kUninstallStringTable from the definitions that also make the id enum.
 */
#include "uninstall/string_ids.h"

namespace zvx {
#define ZVX_TABLE_NAME kUninstallStringTable
#define ZVX_TABLE_DEF "uninstall/uninstall_strings.def"
#include "common/host_string_table.inc"
}  // namespace zvx
