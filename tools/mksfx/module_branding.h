// An author's icon and side picture put into a copy of the module, by
// rewriting its resources.
#pragma once

#include <string>

namespace zvx::branding {

using Bytes = std::string;

// The bitmap and PNG resources the module shows as its side picture, and the
// icon group it shows as its window and file icon.
inline constexpr unsigned kPicture = 101;
inline constexpr unsigned kPictureHighDpi = 102;
inline constexpr char kPngType[] = "PNG";

struct Request {
  bool has_icon = false, has_picture = false, has_picture_hidpi = false;
  Bytes icon, picture, picture_hidpi;  // the files' bytes
};

// Replaces the module's first icon group with the .ico file's images, and the
// side picture with a BMP (bitmap 101) or a PNG (PNG 101, and 102 for screens
// that need scaling; bitmap 101 removed so that the module uses the PNG).
// False, with a message, when a file or the module cannot be used.
bool Apply(Bytes& module, const Request& request, std::string& error);

}  // namespace zvx::branding
