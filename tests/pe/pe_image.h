// Host-side reader for the few parts of a Windows PE executable that the
// release checks look at: target machine, PE32/PE32+, subsystem, imported DLLs
// and the embedded application manifest. Every offset and size comes from the
// file, so every one is checked before use; a malformed file yields an error
// string, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pe {

inline constexpr std::uint16_t kMachineI386 = 0x014c;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;

inline constexpr std::uint16_t kSubsystemWindowsGui = 2;
inline constexpr std::uint16_t kSubsystemWindowsConsole = 3;

inline constexpr std::uint32_t kResourceTypeManifest = 24;

// One RT_MANIFEST leaf of the resource tree.
struct ManifestResource {
    std::optional<std::uint32_t> id;  // empty when the resource has a string name
    std::uint32_t language = 0;       // LANGID of the leaf
    std::string text;                 // raw bytes as stored (normally UTF-8 XML)
};

struct Image {
    std::uint16_t machine = 0;
    bool pe32_plus = false;
    std::uint16_t subsystem = 0;
    std::vector<std::string> imports;         // DLL names, in import-table order
    std::vector<ManifestResource> manifests;  // in resource-tree order
};

struct LoadResult {
    Image image;
    std::string error;  // empty on success; otherwise says what was wrong and where

    bool ok() const { return error.empty(); }
};

LoadResult parse_image(const std::uint8_t* data, std::size_t size);
LoadResult parse_image(const std::vector<std::uint8_t>& bytes);
LoadResult load_image(const std::string& path);

// True when `dll` (any case) is a Windows system DLL a self-contained program
// may import: a fixed allow-list plus the api-ms-win-* API sets.
bool is_system_dll(std::string_view dll);

// True when `dll` (any case) is one Windows always maps from the system
// folder, whatever the search path says (the KnownDLLs). Anything else that a
// module imports statically is looked for beside the module first, before
// the module's own code can harden the search.
bool is_known_dll(std::string_view dll);

// The imports that are not system DLLs, e.g. libstdc++-6.dll when the C++
// runtime was linked dynamically. Empty means "system DLLs only".
std::vector<std::string> non_system_imports(const Image& image);

inline bool imports_system_dlls_only(const Image& image) {
    return non_system_imports(image).empty();
}

}  // namespace pe
