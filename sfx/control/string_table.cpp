#include "sfx/control/string_ids.h"

namespace zvx {

namespace {
const platform::HostString kEntries[] = {
#define ZVX_STRING(id, name, text) {id, #name, u"" text},
#include "sfx/zipstub_strings.def"
#undef ZVX_STRING
};
}  // namespace

const platform::HostStringTable kSfxStringTable = {kEntries, sizeof(kEntries) / sizeof(kEntries[0])};

}  // namespace zvx
