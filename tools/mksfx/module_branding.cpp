/*
 * Rebrands a PE module by swapping its icon and its picture resources. Apply reads the module's
 * resource list with pe::ReadResources and edits that list in memory, first the icon through
 * ReplaceIcon and then the picture entries. It then writes the list back with
 * pe::ReplaceResources. Each check that fails before that last call returns false with a message
 * in error, without calling ReplaceResources. Resources are matched by numeric type and name ids,
 * except the PNG picture, which is stored under the named type kPngType.
 */
#include "tools/mksfx/module_branding.h"

#include <algorithm>
#include <set>
#include <vector>

#include "tools/mksfx/pe_resources.h"
#include "tools/mksfx/picture_files.h"

namespace zvx::branding {

namespace {

using pe::Resource;
using pe::ResourceKey;

// True only when the type is a numeric id equal to type; named types never match.
bool IsType(const Resource& r, std::uint16_t type) { return !r.type.IsName() && r.type.id == type; }

bool ReplaceIcon(std::vector<Resource>& resources, const Bytes& file, std::string& error) {
  std::vector<pictures::IconImage> images;
  if (!pictures::ReadIcon(file, images, error)) {
    error = "the icon file cannot be used: " + error;
    return false;
  }
  // Only the first group icon in resource order is replaced; any later groups stay as they are.
  const auto group = std::find_if(resources.begin(), resources.end(),
                                  [](const Resource& r) { return IsType(r, pe::kTypeGroupIcon); });
  if (group == resources.end()) {
    error = "the module has no icon to replace";
    return false;
  }
  const Resource old_group = *group;
  // The old group's images go, unless another group still lists them.
  std::set<std::uint16_t> old_ids, kept_ids;
  for (const Resource& r : resources) {
    // A group icon holds a 6-byte header, whose bytes 4 and 5 give the entry count in
    // little-endian order, followed by 14-byte entries; the loop stops early if the data is
    // shorter than the count claims.
    if (!IsType(r, pe::kTypeGroupIcon) || r.data.size() < 6) continue;
    // The group being replaced, matched by name and language, feeds old_ids, and every other group
    // feeds kept_ids.
    const bool replaced = r.name == old_group.name && r.language == old_group.language;
    const std::size_t count = std::uint8_t(r.data[4]) | std::size_t(std::uint8_t(r.data[5])) << 8;
    for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= r.data.size(); ++i) {
      // The image id sits in the last two bytes of each entry, e.g. entry 1 starts at 6 + 14 = 20,
      // so its id is at 20 + 12 = 32.
      const std::size_t at = 6 + 14 * i + 12;
      const auto id = std::uint16_t(std::uint8_t(r.data[at]) | std::uint8_t(r.data[at + 1]) << 8);
      (replaced ? old_ids : kept_ids).insert(id);
    }
  }
  resources.erase(std::remove_if(resources.begin(), resources.end(),
                                 [&](const Resource& r) {
                                   if (IsType(r, pe::kTypeGroupIcon))
                                     return r.name == old_group.name && r.language == old_group.language;
                                   return IsType(r, pe::kTypeIcon) && !r.type.IsName() && !r.name.IsName() &&
                                          old_ids.count(r.name.id) && !kept_ids.count(r.name.id);
                                 }),
                  resources.end());
  // New images take the lowest run of ids no remaining icon uses.
  std::set<std::uint16_t> used;
  for (const Resource& r : resources)
    if (IsType(r, pe::kTypeIcon) && !r.name.IsName()) used.insert(r.name.id);
  // Searches upward from id 1 for images.size() consecutive unused ids; e.g. with ids 1, 2 and 5
  // in use and three images, every start from 1 to 5 hits a used id, so the run 6, 7, 8 is taken.
  std::uint32_t first = 1;
  for (;;) {
    // The run must end at or below 0xFFFF, the largest 16-bit id, so first + count may equal
    // 0x10000 but not exceed it.
    bool free = first + images.size() <= 0x10000;
    for (std::uint32_t id = first; free && id < first + images.size(); ++id) free = !used.count(std::uint16_t(id));
    if (free) break;
    if (++first + images.size() > 0x10000) {
      error = "the module has no free icon ids left";
      return false;
    }
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    Resource r;
    r.type = ResourceKey::Id(pe::kTypeIcon);
    r.name = ResourceKey::Id(std::uint16_t(first + i));
    // New images take the replaced group's language.
    r.language = old_group.language;
    r.data = images[i].data;
    resources.push_back(r);
  }
  // The new group keeps the old group's name and language, and its entries are numbered from first
  // so they match the images just added.
  Resource g = old_group;
  g.data = pictures::IconGroup(images, std::uint16_t(first));
  resources.push_back(g);
  return true;
}

// Matches a picture by numeric name id, whether it is stored as a standard bitmap or under the
// named PNG type.
bool IsPicture(const Resource& r, unsigned id) {
  return !r.name.IsName() && r.name.id == id &&
         (IsType(r, pe::kTypeBitmap) || (r.type == ResourceKey::Name(kPngType)));
}

}  // namespace

bool Apply(Bytes& module, const Request& request, std::string& error) {
  // When nothing is requested, the module is left untouched and the call counts as a success.
  if (!request.has_icon && !request.has_picture && !request.has_picture_hidpi) return true;
  if (request.has_picture_hidpi && !request.has_picture) {
    error = "--picture-hidpi needs --picture with a PNG picture";
    return false;
  }
  std::vector<Resource> resources;
  if (!pe::ReadResources(module, resources, error)) {
    error = "the module's resources cannot be read: " + error;
    return false;
  }
  // The icon is handled before the picture, so a bad icon fails the call before any picture check
  // runs.
  if (request.has_icon && !ReplaceIcon(resources, request.icon, error)) return false;

  if (request.has_picture) {
    // PNG and BMP are told apart only by their leading signature bytes.
    const bool png = request.picture.compare(0, 4, "\x89PNG") == 0;
    Resource picture;
    picture.name = ResourceKey::Id(kPicture);
    if (png) {
      pictures::PngInfo info;
      if (!pictures::CheckPng(request.picture, info, error)) {
        error = "the picture cannot be used: " + error;
        return false;
      }
      picture.type = ResourceKey::Name(kPngType);
      picture.data = request.picture;
    } else if (request.picture.compare(0, 2, "BM") == 0) {
      // For a BMP, the resource data is built by BitmapResource, while a PNG's data is the file as
      // given.
      if (!pictures::BitmapResource(request.picture, picture.data, error)) {
        error = "the picture cannot be used: " + error;
        return false;
      }
      picture.type = ResourceKey::Id(pe::kTypeBitmap);
    } else {
      error = "the picture is neither a PNG nor a BMP file";
      return false;
    }
    std::vector<Resource> hidpi;
    if (request.has_picture_hidpi) {
      if (!png) {
        error = "--picture-hidpi goes with a PNG picture, not a BMP";
        return false;
      }
      pictures::PngInfo info;
      if (!pictures::CheckPng(request.picture_hidpi, info, error)) {
        error = "the high-resolution picture cannot be used: " + error;
        return false;
      }
      Resource r;
      r.type = ResourceKey::Name(kPngType);
      r.name = ResourceKey::Id(kPictureHighDpi);
      r.data = request.picture_hidpi;
      hidpi.push_back(r);
    }
    // The new picture takes the old one's language; every old form of it goes.
    const auto old = std::find_if(resources.begin(), resources.end(),
                                  [](const Resource& r) { return IsPicture(r, kPicture); });
    // The language comes from the first existing kPicture entry in either format, or is 0 when
    // there is none.
    picture.language = old != resources.end() ? old->language : 0;
    // Both ids are cleared even when no new high-resolution picture is given, so an old one never
    // remains beside the new picture.
    resources.erase(std::remove_if(resources.begin(), resources.end(),
                                   [](const Resource& r) {
                                     return IsPicture(r, kPicture) || IsPicture(r, kPictureHighDpi);
                                   }),
                    resources.end());
    for (Resource& r : hidpi) r.language = picture.language;
    resources.push_back(picture);
    resources.insert(resources.end(), hidpi.begin(), hidpi.end());
  }
  // Writes the whole edited list back in one step.
  if (!pe::ReplaceResources(module, resources, error)) {
    error = "the module's resources cannot be rewritten: " + error;
    return false;
  }
  return true;
}

}  // namespace zvx::branding
