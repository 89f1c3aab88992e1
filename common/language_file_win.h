// Windows only: loading a program's language data at start-up.
#pragma once

#include "common/language_file.h"
#include "common/types.h"

namespace zvx {

// Fills the process's language table from a file (a name without a backslash
// is looked for beside the program) and makes the program's texts use it.
// Right to left when the file says so or when resource_module (null: the
// program) has a dialog resource named "RTL"; the process's windows and
// message boxes are then mirrored. Returns whether it reads right to left.
// Nothing is reported: a missing or unusable file leaves the built-in texts.
bool LoadLanguageFile(const WideString& name, const KnownKeys& keys, const LanguageLoadOptions& options = {},
                      void* resource_module = nullptr);

}  // namespace zvx
