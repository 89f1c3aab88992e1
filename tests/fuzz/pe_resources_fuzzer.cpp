// libFuzzer target: the readers of an installer author's files and of the
// module's resources. The first byte picks the reader. Checked:
// - an icon that reads has images, and its group lists each in 14 bytes;
// - a BMP that reads becomes the file without its 14-byte header;
// - a PE image whose resources read can be rewritten with them, and the
//   rewritten image reads back the same resources and checksums right.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/mksfx/pe_resources.h"
#include "tools/mksfx/picture_files.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pe_resources_fuzzer: %s\n", what);
    std::abort();
  }
}

bool Same(const std::vector<zvx::pe::Resource>& a, const std::vector<zvx::pe::Resource>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& r : a) {
    bool found = false;
    for (const auto& s : b) {
      found = found || (r.type == s.type && r.name == s.name && r.language == s.language && r.data == s.data &&
                        r.code_page == s.code_page);
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string error;
  switch (data[0] % 4) {
    case 0: {
      std::vector<zvx::pictures::IconImage> images;
      if (zvx::pictures::ReadIcon(input, images, error)) {
        Check(!images.empty(), "an icon without images was accepted");
        Check(zvx::pictures::IconGroup(images, 1).size() == 6 + 14 * images.size(), "icon group size");
      } else {
        Check(!error.empty(), "an icon was refused without a message");
      }
      break;
    }
    case 1: {
      zvx::pictures::PngInfo info;
      if (zvx::pictures::CheckPng(input, info, error)) {
        Check(info.width != 0 && info.height != 0, "a PNG of no size was accepted");
      } else {
        Check(!error.empty(), "a PNG was refused without a message");
      }
      break;
    }
    case 2: {
      std::string resource;
      if (zvx::pictures::BitmapResource(input, resource, error)) {
        Check(resource == input.substr(14), "the bitmap resource is not the file without its header");
      }
      break;
    }
    default: {
      std::vector<zvx::pe::Resource> resources;
      if (!zvx::pe::ReadResources(input, resources, error)) break;
      std::string image = input;
      if (!zvx::pe::ReplaceResources(image, resources, error)) {
        Check(image == input, "a refused rewrite changed the image");
        break;
      }
      std::vector<zvx::pe::Resource> again;
      Check(zvx::pe::ReadResources(image, again, error), "a rewritten image does not read");
      Check(Same(resources, again), "a rewritten image reads back other resources");
      zvx::pe::Headers headers;
      Check(zvx::pe::ParseHeaders(image, headers, error), "a rewritten image has bad headers");
      const std::size_t field = headers.ChecksumField();
      const auto at = [&](std::size_t i) { return std::uint32_t(std::uint8_t(image[field + i])) << (8 * i); };
      Check((at(0) | at(1) | at(2) | at(3)) == zvx::pe::ImageChecksum(image, field), "wrong checksum");
      break;
    }
  }
  return 0;
}
