// Deleting a folder with everything in it, by full names and without ever
// going through a link: a link inside is removed itself, and a path that is a
// link is left alone, so nothing outside the folder can be reached.
#pragma once

#include "common/types.h"

namespace zvx {

// True when the folder is gone afterwards.
bool DeleteFolderTree(const WideString& folder);

}  // namespace zvx
