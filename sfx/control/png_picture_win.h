// A picture stored as a PNG resource (type "PNG") of the module.
#pragma once

namespace zvx {

// The PNG resource id decoded onto a white background, as an HBITMAP; null
// when the module has no such resource or it cannot be decoded.
void* LoadPngPicture(int id);

}  // namespace zvx
