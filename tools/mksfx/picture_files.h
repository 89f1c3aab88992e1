// The picture files an installer's author brings: icons (.ico), PNG and BMP
// pictures. Each reader checks the whole file before anything is used, so a
// broken file is refused with a message instead of ending up in a module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvx::pictures {

using Bytes = std::string;

struct IconImage {
  std::uint8_t width = 0, height = 0, colors = 0;  // 0 width or height means 256
  std::uint16_t planes = 0, bit_count = 0;
  Bytes data;  // a PNG stream or a DIB (header, colours, XOR and AND masks)
};

// The images of an .ico file, in file order.
bool ReadIcon(const Bytes& file, std::vector<IconImage>& images, std::string& error);

// The group resource that lists images whose icon resources carry the ids
// first_id, first_id + 1, ...
Bytes IconGroup(const std::vector<IconImage>& images, std::uint16_t first_id);

struct PngInfo {
  std::uint32_t width = 0, height = 0;
};

// Checks the signature, the header chunk, every chunk's checksum and the
// chunk order (header first, image data, end chunk last).
bool CheckPng(const Bytes& file, PngInfo& info, std::string& error);

// A .bmp file as a bitmap resource: the file without its 14-byte file header,
// after checking that the header and the pixel data fit together.
bool BitmapResource(const Bytes& file, Bytes& resource, std::string& error);

}  // namespace zvx::pictures
