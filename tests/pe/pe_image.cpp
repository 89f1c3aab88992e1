/*
 * Parses a byte buffer holding a Windows PE executable into an Image with its machine, format,
 * subsystem, imported DLL names and RT_MANIFEST resources, and sorts DLL names against fixed
 * lists. Parser::run reads the headers first because that step fills the section list,
 * SizeOfHeaders and the first three data-directory entries that the import and resource walks use
 * to turn RVAs into file offsets. Every failure throws Failure out of the walk; parse_image
 * catches it and turns it into an error string with an empty Image. load_image reads a whole file
 * under a size cap before parsing and prefixes its path to any error.
 */
#include "pe_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pe {
namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "pe_image reads little-endian fields with memcpy; add byte swapping for this host"
#endif

// Limits far above anything a real executable has; they only stop crafted
// files from making the walk slow or the allocations huge.
constexpr std::uint64_t kMaxFileSize = 512u << 20;
constexpr std::uint32_t kMaxImportDescriptors = 4096;
constexpr std::size_t kMaxDllNameLength = 260;
constexpr std::uint32_t kMaxResourceEntries = 4096;
constexpr std::uint32_t kMaxManifestSize = 1u << 20;

// In a resource directory entry this bit marks the name as a string offset and the target as a
// subdirectory rather than a data entry.
constexpr std::uint32_t kHighBit = 0x80000000u;
// Indexes into directory_rva_ and directory_size_, so both must stay below 3.
constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kResourceDirectory = 2;

// Thrown only by fail(); parse_image is the one place that catches it.
struct Failure {
    std::string message;
};

[[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

// 24 bytes hold "0x", up to 16 hex digits and the terminator.
std::string hex(std::uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

// Copied from one 40-byte section-table entry: VirtualSize at +8, VirtualAddress at +12,
// SizeOfRawData at +16, PointerToRawData at +20.
struct Section {
    std::string name;
    std::uint32_t virtual_address = 0;
    std::uint32_t virtual_size = 0;
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0;
};

// A span of file bytes that an RVA maps to: where it starts and how many bytes
// of that section (or of the headers) follow it in the file.
struct Mapped {
    std::uint64_t offset = 0;
    std::uint64_t available = 0;
};

class Parser {
public:
    // The bytes are not copied, so the buffer must outlive the parser.
    Parser(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    Image run() {
        Image image;
        read_headers(image);
        read_imports(image);
        read_manifests(image);
        return image;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::uint32_t size_of_headers_ = 0;
    std::vector<Section> sections_;
    // Directories the file does not declare stay 0 and are then treated as absent.
    std::uint32_t directory_rva_[3] = {};
    std::uint32_t directory_size_[3] = {};

    // Checking offset first and subtracting instead of adding keeps the test free of overflow;
    // has(size_, 0) is true and has(size_, 1) is false.
    bool has(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }

    void need(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
        if (!has(offset, length)) {
            fail(what + " (" + std::to_string(length) + " bytes at file offset " + hex(offset) +
                 ") runs past the end of the file (" + std::to_string(size_) + " bytes)");
        }
    }

    template <typename T>
    T read(std::uint64_t offset) const {
        // Callers check ranges with need(); this is the backstop.
        if (!has(offset, sizeof(T))) fail("internal: unchecked read at file offset " + hex(offset));
        T value;
        // memcpy avoids unaligned access; the #error above guarantees the host byte order matches
        // the file's little-endian fields.
        std::memcpy(&value, data_ + offset, sizeof(T));
        return value;
    }
    std::uint16_t u16(std::uint64_t offset) const { return read<std::uint16_t>(offset); }
    std::uint32_t u32(std::uint64_t offset) const { return read<std::uint32_t>(offset); }

    void read_headers(Image& image) {
        if (size_ < 2 || data_[0] != 'M' || data_[1] != 'Z') fail("not an MZ executable (no 'MZ' signature)");
        need(0, 0x40, "truncated DOS header");
        // e_lfanew at 0x3c gives the file offset of the PE signature, and 0x40 bytes were checked
        // just before.
        const std::uint32_t pe = u32(0x3c);
        // The 4-byte signature plus the 20-byte COFF header must be in the file before any COFF
        // field is read.
        need(pe, 4 + 20, "PE header at e_lfanew " + hex(pe));
        if (std::memcmp(data_ + pe, "PE\0\0", 4) != 0) fail("no PE signature at e_lfanew " + hex(pe));

        // Widened to 64 bits so a huge e_lfanew cannot wrap when the header offsets are added.
        const std::uint64_t coff = std::uint64_t{pe} + 4;
        image.machine = u16(coff);
        const std::uint32_t section_count = u16(coff + 2);
        const std::uint32_t optional_size = u16(coff + 16);

        const std::uint64_t opt = coff + 20;
        // The whole declared optional header is checked once here, so every field read below that
        // lies inside optional_size is already in range.
        need(opt, optional_size, "optional header");
        if (optional_size < 2) fail("optional header is missing");
        const std::uint16_t magic = u16(opt);
        if (magic == 0x10b) {
            image.pe32_plus = false;
        } else if (magic == 0x20b) {
            image.pe32_plus = true;
        } else {
            fail("unknown optional header magic " + hex(magic) + " (expected 0x10b or 0x20b)");
        }
        // NumberOfRvaAndSizes sits 16 bytes later in PE32+ because that format widens some earlier
        // fields; the directory array starts right after this 4-byte count, at 96 or 112.
        const std::uint32_t count_field = image.pe32_plus ? 108 : 92;
        const std::uint32_t directories = count_field + 4;
        if (optional_size < directories) {
            fail("optional header is " + std::to_string(optional_size) + " bytes, too small for its fixed fields");
        }
        // Subsystem (68) and SizeOfHeaders (60) have the same offsets in both formats and lie
        // below count_field, so the size check above covers them.
        image.subsystem = u16(opt + 68);
        size_of_headers_ = u32(opt + 60);

        const std::uint32_t declared = u32(opt + count_field);
        // A larger declared count is clamped to 16, but the message below still reports the
        // declared number.
        const std::uint32_t directory_count = std::min<std::uint32_t>(declared, 16);
        // For example PE32+ with 16 directories needs 112 + 128 = 240 bytes, the usual optional
        // header size.
        if (directories + 8u * directory_count > optional_size) {
            fail("optional header is " + std::to_string(optional_size) + " bytes, too small for its " +
                 std::to_string(declared) + " data directories");
        }
        for (std::uint32_t i = 0; i < 3 && i < directory_count; ++i) {
            directory_rva_[i] = u32(opt + directories + 8u * i);
            directory_size_[i] = u32(opt + directories + 8u * i + 4);
        }

        // The section table follows the optional header as sized by the COFF field, not by the
        // fixed layout.
        const std::uint64_t table = opt + optional_size;
        need(table, 40ull * section_count, "section table of " + std::to_string(section_count) + " sections");
        for (std::uint32_t i = 0; i < section_count; ++i) {
            const std::uint64_t entry = table + 40ull * i;
            Section s;
            // Names are at most 8 bytes and stop at the first NUL; unprintable bytes become '?' so
            // the name can go into error messages.
            for (std::size_t c = 0; c < 8 && data_[entry + c] != 0; ++c) {
                const char ch = static_cast<char>(data_[entry + c]);
                s.name += (ch >= 0x20 && ch < 0x7f) ? ch : '?';
            }
            s.virtual_size = u32(entry + 8);
            s.virtual_address = u32(entry + 12);
            s.raw_size = u32(entry + 16);
            s.raw_offset = u32(entry + 20);
            // Checking each section's raw data here is what lets map() results be read later
            // without another need().
            if (s.raw_size != 0) need(s.raw_offset, s.raw_size, "raw data of section '" + s.name + "'");
            sections_.push_back(std::move(s));
        }
    }

    // Only bytes that are really in the file count: the zero-filled tail of a
    // section (virtual size beyond raw size) has no file offset.
    std::optional<Mapped> map(std::uint32_t rva) const {
        // The first section whose range holds the RVA decides the result, even if a later section
        // would also cover it.
        for (const Section& s : sections_) {
            // A VirtualSize of 0 falls back to the raw size.
            const std::uint32_t extent = s.virtual_size != 0 ? s.virtual_size : s.raw_size;
            if (rva < s.virtual_address) continue;
            const std::uint64_t delta = rva - s.virtual_address;
            if (delta >= extent) continue;
            // Example: VirtualAddress 0x1000, VirtualSize 0x3000, raw size 0x200: RVA 0x1100 maps
            // to raw_offset + 0x100 with 0x100 bytes available, while RVA 0x1300 lands in the
            // zero-filled tail and yields nullopt.
            const std::uint64_t in_file = std::min<std::uint64_t>(extent, s.raw_size);
            if (delta >= in_file) return std::nullopt;
            return Mapped{s.raw_offset + delta, in_file - delta};
        }
        // Headers are mapped at RVA 0 as they are in the file.
        const std::uint64_t headers = std::min<std::uint64_t>(size_of_headers_, size_);
        // Clamped to the file size, so a header span never points past the buffer.
        if (rva < headers) return Mapped{rva, headers - rva};
        return std::nullopt;
    }

    // Takes a 64-bit RVA so callers can add table offsets without wrapping, and returns a file
    // offset with length bytes inside one section's file data.
    std::uint64_t map_range(std::uint64_t rva, std::uint64_t length, const std::string& what) const {
        if (rva > 0xffffffffu) fail(what + " has an RVA beyond 4 GiB");
        const auto m = map(static_cast<std::uint32_t>(rva));
        if (!m) fail(what + " (RVA " + hex(rva) + ") is not inside any section's file data");
        if (m->available < length) {
            fail(what + " (" + std::to_string(length) + " bytes at RVA " + hex(rva) + ") runs past the end of its section");
        }
        return m->offset;
    }

    std::string read_dll_name(std::uint32_t rva, const std::string& what) const {
        const auto m = map(rva);
        if (!m) fail(what + " (RVA " + hex(rva) + ") is not inside any section's file data");
        // One byte more than the name limit leaves room for a 260-character name plus its NUL.
        const std::uint64_t limit = std::min<std::uint64_t>(m->available, kMaxDllNameLength + 1);
        std::string name;
        for (std::uint64_t i = 0; i < limit; ++i) {
            const std::uint8_t c = data_[m->offset + i];
            if (c == 0) {
                if (name.empty()) fail(what + " is empty");
                return name;
            }
            // Only printable ASCII is accepted, which keeps names usable in messages and
            // comparisons.
            if (c < 0x20 || c >= 0x7f) fail(what + " contains byte " + hex(c) + ", not a DLL name");
            name += static_cast<char>(c);
        }
        fail(what + " at RVA " + hex(rva) + " is not terminated within its section or " +
             std::to_string(kMaxDllNameLength) + " characters");
    }

    void read_imports(Image& image) {
        const std::uint32_t rva = directory_rva_[kImportDirectory];
        if (rva == 0 || directory_size_[kImportDirectory] == 0) return;
        // The table ends at an all-zero descriptor, whatever the directory size says.
        for (std::uint32_t i = 0; i < kMaxImportDescriptors; ++i) {
            const std::string what = "import descriptor " + std::to_string(i);
            // Each 20-byte descriptor is mapped on its own, so a table that runs off the end of
            // its section fails at the first descriptor that does not fit.
            const std::uint64_t at = map_range(rva + 20ull * i, 20, what);
            // Descriptor fields in order: lookup table RVA, time stamp, forwarder chain, name RVA,
            // thunk table RVA.
            const std::uint32_t lookup = u32(at);
            const std::uint32_t stamp = u32(at + 4);
            const std::uint32_t chain = u32(at + 8);
            const std::uint32_t name = u32(at + 12);
            const std::uint32_t thunks = u32(at + 16);
            if ((lookup | stamp | chain | name | thunks) == 0) return;
            if (name == 0) fail(what + " has no DLL name");
            image.imports.push_back(read_dll_name(name, "name of " + what));
        }
        fail("import directory has no terminating entry within " + std::to_string(kMaxImportDescriptors) +
             " descriptors");
    }

    // Resource tree offsets are relative to the start of the resource
    // directory and must stay inside it.
    struct ResourceArea {
        std::uint64_t file_offset = 0;
        std::uint64_t size = 0;
    };

    struct Entry {
        std::uint32_t name = 0;    // id, or string offset when the high bit is set
        std::uint32_t target = 0;  // subdirectory when the high bit is set, else data entry
    };

    // Reads one 16-byte directory header and its 8-byte entries; budget is shared across the whole
    // walk and drops by each directory's count, so a directory reached twice counts twice.
    std::vector<Entry> read_directory(const ResourceArea& area, std::uint32_t offset, const char* level,
                                      std::uint32_t& budget) const {
        const std::string what = std::string("resource ") + level + " directory at offset " + hex(offset);
        if (offset > area.size || area.size - offset < 16) fail(what + " lies outside the resource data");
        const std::uint64_t at = area.file_offset + offset;
        // Named and id entry counts are added; both are 16-bit, so the sum cannot overflow.
        const std::uint32_t count = static_cast<std::uint32_t>(u16(at + 12)) + u16(at + 14);
        // Example: 3 entries at offset 0x18 need 16 + 24 = 40 bytes between 0x18 and the end of
        // the area.
        if (16ull + 8ull * count > area.size - offset) {
            fail(what + " has " + std::to_string(count) + " entries, more than fit in the resource data");
        }
        if (count > budget) {
            fail("resource tree has more than " + std::to_string(kMaxResourceEntries) + " entries");
        }
        budget -= count;
        std::vector<Entry> entries(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            entries[i].name = u32(at + 16 + 8ull * i);
            entries[i].target = u32(at + 16 + 8ull * i + 4);
        }
        return entries;
    }

    // The tree has exactly three levels (type, name, language) and the walk
    // follows only those, so a directory that points back at an ancestor is
    // caught at the third level instead of recursing forever.
    void read_manifests(Image& image) {
        const std::uint32_t rva = directory_rva_[kResourceDirectory];
        const std::uint32_t declared = directory_size_[kResourceDirectory];
        if (rva == 0 || declared == 0) return;
        const auto m = map(rva);
        if (!m) fail("resource directory (RVA " + hex(rva) + ") is not inside any section's file data");
        // The area ends at the declared directory size or at the end of the section's file data,
        // whichever comes first.
        const ResourceArea area{m->offset, std::min<std::uint64_t>(m->available, declared)};

        std::uint32_t budget = kMaxResourceEntries;
        for (const Entry& type : read_directory(area, 0, "type", budget)) {
            // Named types have the high bit set, so they never equal 24 and are skipped.
            if (type.name != kResourceTypeManifest) continue;  // named types have the high bit set
            if ((type.target & kHighBit) == 0) fail("RT_MANIFEST type entry points at data, not at a directory");
            for (const Entry& named : read_directory(area, type.target & ~kHighBit, "name", budget)) {
                if ((named.target & kHighBit) == 0) fail("RT_MANIFEST name entry points at data, not at a directory");
                for (const Entry& lang : read_directory(area, named.target & ~kHighBit, "language", budget)) {
                    // Language entries must be leaves; a subdirectory here means the offsets loop
                    // or nest too deep.
                    if ((lang.target & kHighBit) != 0) {
                        fail("resource tree is deeper than three levels (a directory refers back to an ancestor?)");
                    }
                    ManifestResource manifest;
                    // id stays empty when the name entry holds a string offset.
                    if ((named.name & kHighBit) == 0) manifest.id = named.name;
                    // A string-named language entry is recorded as language 0.
                    manifest.language = (lang.name & kHighBit) == 0 ? lang.name : 0;
                    manifest.text = read_resource_data(area, lang.target);
                    image.manifests.push_back(std::move(manifest));
                }
            }
        }
    }

    std::string read_resource_data(const ResourceArea& area, std::uint32_t offset) const {
        // A data entry is 16 bytes: RVA, size, code page, reserved.
        if (offset > area.size || area.size - offset < 16) {
            fail("manifest data entry at offset " + hex(offset) + " lies outside the resource data");
        }
        const std::uint64_t at = area.file_offset + offset;
        const std::uint32_t rva = u32(at);  // an RVA, unlike the offsets inside the tree
        const std::uint32_t size = u32(at + 4);
        // The size cap is applied before mapping so a huge claim fails with its own message.
        if (size > kMaxManifestSize) fail("manifest resource claims " + std::to_string(size) + " bytes");
        // The data may lie anywhere in the image; it only has to map into one section's file data.
        const std::uint64_t start = map_range(rva, size, "manifest data");
        // Built with an explicit size, so embedded NUL bytes are kept.
        return std::string(reinterpret_cast<const char*>(data_ + start), size);
    }
};

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only ASCII letters change; other bytes pass through untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace

LoadResult parse_image(const std::uint8_t* data, std::size_t size) {
    LoadResult result;
    try {
        result.image = Parser(data, size).run();
    } catch (const Failure& f) {
        // Reset so that imports or manifests read before the failure are not returned alongside
        // the error.
        result.image = Image{};
        result.error = f.message;
    }
    return result;
}

LoadResult parse_image(const std::vector<std::uint8_t>& bytes) { return parse_image(bytes.data(), bytes.size()); }

LoadResult load_image(const std::string& path) {
    LoadResult result;
    // Opening at the end lets tellg report the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        result.error = "cannot open " + path;
        return result;
    }
    const std::streamoff end = in.tellg();
    // The cap is checked before allocating, so an oversized file never costs a large buffer.
    if (end < 0 || static_cast<std::uint64_t>(end) > kMaxFileSize) {
        result.error = "cannot read " + path + ": size unknown or above " + std::to_string(kMaxFileSize) + " bytes";
        return result;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read sets failbit, which this catches.
    if (!in) {
        result.error = "cannot read " + path;
        return result;
    }
    result = parse_image(bytes);
    if (!result.ok()) result.error = path + ": " + result.error;
    return result;
}

namespace {

// The lower-case name without ".dll"; false for a name of another kind.
bool dll_base(std::string_view dll, std::string& base) {
    // Needs at least one character before ".dll": "KERNEL32.DLL" gives "kernel32", while ".dll"
    // alone or "kernel32.exe" gives false.
    const std::string name = lower(dll);
    constexpr std::string_view kSuffix = ".dll";
    if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
        return false;
    }
    base = name.substr(0, name.size() - kSuffix.size());
    return true;
}

}  // namespace

bool is_system_dll(std::string_view dll) {
    static const char* const kAllowed[] = {
        "kernel32", "user32", "gdi32",  "advapi32", "shell32", "ole32",   "oleaut32",      "comctl32",
        "comdlg32", "shlwapi", "version", "crypt32", "msvcrt",  "ucrtbase", "ntdll",        "uxtheme",
        "gdiplus",  "windowscodecs", "bcrypt", "userenv", "ws2_32", "rpcrt4", "imm32", "winmm",
    };
    std::string base;
    if (!dll_base(dll, base)) return false;
    // API sets resolve to system DLLs inside the loader (the UCRT imports them).
    constexpr std::string_view kApiSet = "api-ms-win-";
    // The base must be longer than the prefix, so "api-ms-win-.dll" is rejected.
    if (base.size() > kApiSet.size() && base.compare(0, kApiSet.size(), kApiSet) == 0) return true;
    // Each entry is compared with base as a whole string, so partial names do not match.
    return std::find(std::begin(kAllowed), std::end(kAllowed), base) != std::end(kAllowed);
}

bool is_known_dll(std::string_view dll) {
    // KnownDLLs of both Windows 7 and 10, gdiplus (known from Windows 10 on,
    // side-by-side before), and ntdll, which every process has mapped first.
    static const char* const kKnown[] = {
        "kernel32", "user32",  "gdi32",  "gdiplus", "advapi32", "shell32",  "shlwapi", "ole32",
        "oleaut32", "comdlg32", "msvcrt", "ntdll",   "imm32",    "rpcrt4",   "ws2_32",  "psapi",
        "setupapi", "imagehlp", "normaliz", "nsi",   "wldap32",  "sechost",  "msctf",   "clbcatq",
    };
    std::string base;
    if (!dll_base(dll, base)) return false;
    // Unlike is_system_dll, API-set names are not accepted here.
    return std::find(std::begin(kKnown), std::end(kKnown), base) != std::end(kKnown);
}

// Keeps import-table order and any duplicates.
std::vector<std::string> non_system_imports(const Image& image) {
    std::vector<std::string> out;
    for (const std::string& dll : image.imports) {
        if (!is_system_dll(dll)) out.push_back(dll);
    }
    return out;
}

}  // namespace pe
