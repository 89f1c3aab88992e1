// The self-extractor's translatable items: every key a language file can use.
#pragma once

#include "common/language_file.h"

namespace zvx {

extern const KnownKeys kSfxKnownKeys;

}  // namespace zvx
