/*
 * Checks icon, PNG and BMP files and turns them into the bytes of icon, group-icon and bitmap
 * resources. ReadIcon reads an .ico directory and checks each image: a PNG stream through
 * CheckPng, or a DIB whose size must cover its pixels and mask. IconGroup then builds the group
 * directory, which refers to those images by consecutive resource ids. CheckPng walks the chunks,
 * verifying each CRC with zlib and the order of header, palette, data and end. BitmapResource
 * drops the BMP file header and turns a top-down bitmap bottom-up.
 */
#include "tools/mksfx/picture_files.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>

namespace zvx::pictures {

namespace {

// IsPng compares exactly these eight bytes and ignores the string's terminator.
const char kPngSignature[] = "\x89PNG\r\n\x1A\n";

std::uint32_t Get16(const Bytes& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
// PNG stores its integers big-endian, unlike the little-endian icon and BMP fields.
std::uint32_t GetBig32(const Bytes& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}
void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(char(v & 0xFF));
  b.push_back(char((v >> 8) & 0xFF));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// compare clamps to the string's size, so a shorter input compares unequal.
bool IsPng(const Bytes& b) { return b.compare(0, 8, kPngSignature, 8) == 0; }

bool ValidBitCount(std::uint32_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

bool ReadIcon(const Bytes& file, std::vector<IconImage>& images, std::string& error) {
  images.clear();
  // The header is three 16-bit words: 0, type 1, then the image count.
  if (file.size() < 6 || Get16(file, 0) != 0 || Get16(file, 2) != 1) {
    error = "not an icon file (no icon header)";
    return false;
  }
  const std::size_t count = Get16(file, 4);
  if (count == 0) {
    error = "the icon file holds no images";
    return false;
  }
  // Each directory entry is 16 bytes; the subtraction cannot wrap because the size is at least 6.
  if ((file.size() - 6) / 16 < count) {
    error = "the icon file's directory is cut off";
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t e = 6 + 16 * i;
    const std::string which = "icon image " + std::to_string(i + 1) + ": ";
    const std::uint32_t size = Get32(file, e + 8), offset = Get32(file, e + 12);
    // The checks run in this order so that offset + size is never computed and cannot overflow.
    if (offset > file.size() || size > file.size() - offset) {
      error = which + "its data lies outside the file";
      return false;
    }
    IconImage image;
    image.width = std::uint8_t(file[e]);
    image.height = std::uint8_t(file[e + 1]);
    image.colors = std::uint8_t(file[e + 2]);
    image.planes = std::uint16_t(Get16(file, e + 4));
    image.bit_count = std::uint16_t(Get16(file, e + 6));
    image.data = file.substr(offset, size);
    if (IsPng(image.data)) {
      PngInfo png;
      if (!CheckPng(image.data, png, error)) {
        error = which + error;
        return false;
      }
      // A width or height byte of 0 stands for 256.
      const std::uint32_t listed_width = image.width ? image.width : 256,
                          listed_height = image.height ? image.height : 256;
      if (png.width > 256 || png.height > 256) {
        error = which + "its PNG picture is " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                " pixels; an icon image is at most 256x256";
        return false;
      }
      if (png.width != listed_width || png.height != listed_height) {
        error = which + "its PNG picture is " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                " pixels, the icon directory says " + std::to_string(listed_width) + "x" +
                std::to_string(listed_height);
        return false;
      }
    } else {
      // A DIB: an information header, then colours and the two masks.
      if (size < 40 || Get32(image.data, 0) < 40 || Get32(image.data, 0) > size) {
        error = which + "neither a PNG stream nor a bitmap with an information header";
        return false;
      }
      const std::uint32_t width = Get32(image.data, 4), height = Get32(image.data, 8);
      if (width == 0 || width > 1024 || height == 0 || height > 2048 || Get16(image.data, 12) != 1 ||
          !ValidBitCount(Get16(image.data, 14))) {
        error = which + "its bitmap header is not valid";
        return false;
      }
      // The header's height counts both masks: the colour image, then the
      // 1-bit transparency mask, each row padded to 4 bytes.
      const std::uint32_t bits = Get16(image.data, 14), colors = Get32(image.data, 32);
      const std::uint64_t rows = height / 2;
      // With 8 or fewer bits the table has the header's colour count if it is nonzero and below
      // 2^bits, otherwise 2^bits entries; above 8 bits it has the stated count.
      const std::uint64_t table = bits <= 8 ? (colors != 0 && colors < (1u << bits) ? colors : (1u << bits)) : colors;
      // Example: 32x32 at 4 bits with height 64 gives 32 rows and 40 + 64 + 16*32 + 4*32 = 744
      // bytes.
      const std::uint64_t needed = std::uint64_t(Get32(image.data, 0)) + 4 * table +
                                   (std::uint64_t(width) * bits + 31) / 32 * 4 * rows + (width + 31) / 32 * 4 * rows;
      // A height of 1 leaves no rows and is refused.
      if (rows == 0 || needed > size) {
        error = which + "its bitmap's pixels and mask need " + std::to_string(needed) + " bytes; the file gives " +
                std::to_string(size);
        return false;
      }
    }
    images.push_back(std::move(image));
  }
  return true;
}

// Writes the group header (0, 1, count) and a 14-byte entry per image: the icon file's entry with
// a 16-bit resource id in place of the 4-byte offset. Ids count up from first_id, so 3 images from
// 5 get 5, 6 and 7, and the icons must be stored under those ids in the same order.
Bytes IconGroup(const std::vector<IconImage>& images, std::uint16_t first_id) {
  Bytes group;
  Put16(group, 0);
  Put16(group, 1);
  Put16(group, std::uint32_t(images.size()));
  std::uint32_t id = first_id;
  for (const IconImage& image : images) {
    group.push_back(char(image.width));
    group.push_back(char(image.height));
    group.push_back(char(image.colors));
    group.push_back('\0');
    Put16(group, image.planes);
    Put16(group, image.bit_count);
    Put32(group, std::uint32_t(image.data.size()));
    Put16(group, id++);
  }
  return group;
}

bool CheckPng(const Bytes& file, PngInfo& info, std::string& error) {
  if (file.size() < 8 || !IsPng(file)) {
    error = "not a PNG file (no PNG signature)";
    return false;
  }
  // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC: 12 bytes plus the
  // length.
  std::size_t at = 8;
  bool header = false, palette = false, data = false;
  std::uint32_t color_type = 0;
  for (std::size_t index = 0;; ++index) {
    // at never passes the file size, because each chunk is checked to fit before at moves past it,
    // so this subtraction cannot wrap.
    if (file.size() - at < 12) {
      error = "the PNG file is cut off (no end chunk)";
      return false;
    }
    const std::uint32_t length = GetBig32(file, at);
    const std::string type = file.substr(at + 4, 4);
    const std::string what = "PNG chunk " + std::to_string(index + 1);
    if (length > 0x7FFFFFFFu || file.size() - at - 12 < length) {
      error = what + " runs past the end of the file";
      return false;
    }
    for (char c : type) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) {
        error = what + " has no valid chunk type";
        return false;
      }
    }
    // The CRC covers the type and the data, not the length.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(file.data() + at + 4), uInt(4 + length));
    if (std::uint32_t(crc) != GetBig32(file, at + 8 + length)) {
      error = what + " (" + type + ") has a wrong checksum";
      return false;
    }
    const std::size_t body = at + 8;
    at += 12 + length;
    if (index == 0) {
      // The header chunk must come first and be 13 bytes long.
      if (type != "IHDR" || length != 13) {
        error = "the PNG file does not start with its header chunk (IHDR)";
        return false;
      }
      info.width = GetBig32(file, body);
      info.height = GetBig32(file, body + 4);
      const std::uint32_t depth = std::uint8_t(file[body + 8]);
      color_type = std::uint8_t(file[body + 9]);
      bool depth_ok = false;
      // Each colour type allows the bit depths the PNG standard gives it; any other colour type
      // fails.
      switch (color_type) {
        case 0: depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
        case 3: depth_ok = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
        case 2: case 4: case 6: depth_ok = depth == 8 || depth == 16; break;
        default: break;
      }
      // The compression and filter method bytes must be 0, and the interlace byte 0 or 1.
      if (info.width == 0 || info.height == 0 || info.width > 0x7FFFFFFFu || info.height > 0x7FFFFFFFu || !depth_ok ||
          file[body + 10] != 0 || file[body + 11] != 0 || std::uint8_t(file[body + 12]) > 1) {
        error = "the PNG header chunk (IHDR) is not valid";
        return false;
      }
      header = true;
      continue;
    }
    if (type == "IHDR") {
      error = "the PNG file has a second header chunk";
      return false;
    }
    if (type == "PLTE") palette = true;
    if (type == "IDAT") {
      // An indexed-colour image needs its palette before any image data.
      if (color_type == 3 && !palette) {
        error = "the PNG file's image data comes before its palette";
        return false;
      }
      data = true;
    }
    if (type == "IEND") {
      if (!data) {
        error = "the PNG file has no image data (IDAT)";
        return false;
      }
      // Nothing may follow the end chunk.
      if (at != file.size()) {
        error = "the PNG file has data after its end chunk";
        return false;
      }
      return header;
    }
    // An unknown chunk that the reader must understand (upper-case first letter).
    if (type[0] >= 'A' && type[0] <= 'Z' && type != "PLTE" && type != "IDAT" && type != "tRNS" &&
        type != "gAMA" && type != "cHRM" && type != "sRGB" && type != "iCCP" && type != "sBIT") {
      error = "the PNG file has a critical chunk " + type + " that readers do not know";
      return false;
    }
  }
}

bool BitmapResource(const Bytes& file, Bytes& resource, std::string& error) {
  // The 14-byte file header plus at least the smallest, 12-byte, information header.
  if (file.size() < 14 + 12 || file.compare(0, 2, "BM") != 0) {
    error = "not a BMP file (no BM header)";
    return false;
  }
  // bits_at is the file's stated pixel offset, and header is the size of the information header.
  const std::uint32_t bits_at = Get32(file, 10), header = Get32(file, 14);
  if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124) {
    error = "the BMP file has an unknown information header";
    return false;
  }
  if (file.size() - 14 < header) {
    error = "the BMP file's information header is cut off";
    return false;
  }
  std::uint32_t bit_count = 0, colors = 0, compression = 0;
  std::int64_t width = 0, height = 0;
  // The 12-byte header holds an unsigned 16-bit width and height, so it cannot describe a top-down
  // bitmap.
  if (header == 12) {
    width = Get16(file, 18), height = Get16(file, 20), bit_count = Get16(file, 24);
  } else {
    width = std::int32_t(Get32(file, 18)), height = std::int32_t(Get32(file, 22));
    bit_count = Get16(file, 28), compression = Get32(file, 30), colors = Get32(file, 46);
  }
  if (width <= 0 || height == 0 || !ValidBitCount(bit_count)) {
    error = "the BMP file's size or colour depth is not valid";
    return false;
  }
  // The system finds the pixels right after the header and the colour table.
  const std::uint64_t entry = header == 12 ? 3 : 4;
  std::uint64_t table = bit_count <= 8 ? (colors ? colors : (1u << bit_count)) : colors;
  if (header == 40 && compression == 3) table += 3;  // the three masks of BI_BITFIELDS
  const std::uint64_t expected = 14 + std::uint64_t(header) + table * entry;
  if (bits_at != expected) {
    error = "the BMP file's pixels do not follow its colour table (offset " + std::to_string(bits_at) +
            ", expected " + std::to_string(expected) + ")";
    return false;
  }
  // Only uncompressed and bitfield bitmaps have a size computable from stride and rows; others
  // need only some bytes after the offset.
  const bool uncompressed = compression == 0 || compression == 3;
  const std::uint64_t rows = std::uint64_t(height < 0 ? -height : height);
  // Rows are padded to 4 bytes; for example, 10 pixels at 24 bits give 32 bytes.
  const std::uint64_t stride = (std::uint64_t(width) * bit_count + 31) / 32 * 4;
  if (uncompressed) {
    if (bits_at > file.size() || file.size() - bits_at < stride * rows) {
      error = "the BMP file's pixels are cut off";
      return false;
    }
  } else if (bits_at >= file.size()) {
    error = "the BMP file has no pixels";
    return false;
  }
  if (height < 0 && !uncompressed) {
    error = "the BMP file is a compressed top-down bitmap; save it bottom-up or uncompressed";
    return false;
  }
  // The resource is the file without its 14-byte file header, so every offset inside it is 14
  // less.
  resource = file.substr(14);
  if (height < 0) {
    // The dialog shows a top-down bitmap resource as black: the copy is
    // turned bottom-up, its rows in the other order.
    const std::int32_t up = std::int32_t(-height);
    // Writes the positive height back, little-endian, at resource offset 8, where the height was
    // read (file offset 22).
    for (int i = 0; i < 4; ++i) resource[8 + i] = char((std::uint32_t(up) >> (8 * i)) & 0xFF);
    const std::size_t first = bits_at - 14;
    // Swaps rows pairwise from the outside in; with an odd count the middle row stays in place.
    for (std::uint64_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(resource.begin() + std::ptrdiff_t(first + top * stride),
                       resource.begin() + std::ptrdiff_t(first + (top + 1) * stride),
                       resource.begin() + std::ptrdiff_t(first + bottom * stride));
  }
  return true;
}

}  // namespace zvx::pictures
