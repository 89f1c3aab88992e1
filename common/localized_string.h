// Every text a program shows by number: from the language file first, then
// from the string-table resources; cached for the life of the process.
#pragma once

#include <cstdint>

#include "common/platform.h"
#include "common/types.h"

namespace zvx {

// The text of a string id; valid until the process ends. Empty when no
// source has it.
const char16_t* LocalizedString(std::uint32_t id);

// The language table plugs in here: answers a translation for a string id.
using TranslationSource = bool (*)(std::uint32_t id, WideString& out);
void SetTranslationSource(TranslationSource source);

// The module searched first (a language module, say); null means the program
// itself. The program's own module is always searched after it.
void SetFirstStringModule(platform::ResourceModule module);

// Forgets every cached text (tests only: a running program never re-reads).
void ResetLocalizedStringCache();

}  // namespace zvx
