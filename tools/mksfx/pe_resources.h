// The resource section of a PE image (PE32 or PE32+): read as a flat list of
// resources, and written back as a new section in place of the old one.
// Every offset comes from the file and is checked before use; a malformed
// image gives an error text, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zvx::pe {

using Bytes = std::string;  // raw bytes

inline constexpr std::uint16_t kTypeIcon = 3;
inline constexpr std::uint16_t kTypeBitmap = 2;
inline constexpr std::uint16_t kTypeGroupIcon = 14;

// A resource type or name: a number, or a name (UTF-16, kept as read).
struct ResourceKey {
  std::uint16_t id = 0;
  std::u16string name;  // used when not empty
  bool IsName() const { return !name.empty(); }
  static ResourceKey Id(std::uint16_t v) { return ResourceKey{v, {}}; }
  static ResourceKey Name(const std::string& ascii);
};
bool operator==(const ResourceKey& a, const ResourceKey& b);
// The order of a resource directory: names first (by their units), then numbers.
bool operator<(const ResourceKey& a, const ResourceKey& b);

struct Resource {
  ResourceKey type, name;
  std::uint16_t language = 0;
  std::uint32_t code_page = 0;
  Bytes data;
};

// Where the headers of a PE image lie; filled by ParseHeaders.
struct Headers {
  std::size_t pe = 0;        // "PE\0\0"
  std::size_t optional = 0;  // optional header
  std::size_t directories = 0;
  std::uint32_t directory_count = 0;
  std::size_t sections = 0;  // first section header
  std::uint16_t section_count = 0;
  bool plus = false;  // PE32+
  std::uint32_t section_alignment = 0, file_alignment = 0;
  std::size_t ChecksumField() const { return optional + 64; }
};

bool ParseHeaders(const Bytes& image, Headers& h, std::string& error);

// What mksfx says of a signed module: data appended after the signature
// would lie outside what the signature covers, and nothing finds it there.
inline constexpr char kSignedModuleError[] =
    "the module is signed; change its resources before signing it, never after";

// True for a PE image whose certificate table has a size.
bool IsSigned(const Bytes& image);

// Every resource of the image, in directory order.
bool ReadResources(const Bytes& image, std::vector<Resource>& out, std::string& error);

// Rewrites the image with these resources as its resource section. The
// section must be followed by nothing but a ".reloc" section (moved along)
// and data outside every section (kept after it); a signed image is refused.
// Sizes, the two data directories and the checksum are set to match.
bool ReplaceResources(Bytes& image, const std::vector<Resource>& resources, std::string& error);

// The image checksum as the system computes it: 16-bit sum with carries
// folded, the checksum field counted as 0, plus the file length.
std::uint32_t ImageChecksum(const Bytes& image, std::size_t checksum_field);

// Sets the checksum field of the PE file at path to the checksum of the whole
// file (what the system computes for a file with data appended).
bool UpdateFileChecksum(const std::filesystem::path& path, std::size_t checksum_field, std::string& error);

}  // namespace zvx::pe
