#include "uninstall/string_ids.h"

namespace zvx {

namespace {
const platform::HostString kEntries[] = {
#define ZVX_STRING(id, name, text) {id, #name, u"" text},
#include "uninstall/uninstall_strings.def"
#undef ZVX_STRING
};
}  // namespace

const platform::HostStringTable kUninstallStringTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};

}  // namespace zvx
