// Static checks of the shipped Windows executables, run on the build host:
//   pe_check <build-root>
// where <build-root> holds win32/sfx/zipstub.exe, win64/sfx/zipstub.exe and
// win64/uninstall/uninstall.exe.
// The reader itself is first proved on hand-made images, so a failure on the
// real files points at the build, not at pe_image.
#include "pe_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <map>
#include <set>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Set once by main from the single argument left after gtest strips its own options; every test on
// the shipped files builds its paths from it.
std::string g_build_root;

// ---------------------------------------------------------------------------
// Hand-made images: a minimal PE with one section holding the import table,
// the DLL names and the resource tree.

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Little-endian, low byte first. vector::at throws std::out_of_range on a bad offset, so a
    // mistake in build() stops the test and does not write past the buffer.
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    // Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}

void put_text(std::vector<std::uint8_t>& b, std::size_t at, const std::string& s) {
    // No terminator is written: the text relies on the zeros already in the buffer, which grow()
    // and assign() provide.
    for (std::size_t i = 0; i < s.size(); ++i) b.at(at + i) = static_cast<std::uint8_t>(s[i]);
}

// Rounds n up to a multiple of to: (0x1F1, 0x200) gives 0x200, and 0 stays 0.
std::size_t align_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The defaults describe a 32-bit i386 GUI program with neither imports nor resources.
struct MiniOptions {
    bool pe32_plus = false;
    std::uint16_t machine = pe::kMachineI386;
    std::uint16_t subsystem = pe::kSubsystemWindowsGui;
    std::vector<std::string> dlls;      // no import directory when empty
    std::string manifest;               // no resource directory when empty
    // fan name entries each point to one shared language directory of fan entries, all of which
    // point to one data entry, so the reader sees fan x fan leaves, for example 4 for a fan-out of
    // 2.
    std::uint32_t manifest_fanout = 1;  // names x languages, all sharing one data entry
};

// The bytes plus the file offsets of the structures the corruption cases poke at.
struct MiniImage {
    std::vector<std::uint8_t> bytes;
    // e_lfanew is fixed at 0x40, just after the 64-byte DOS header.
    std::size_t pe = 0x40;
    std::size_t optional = 0;
    std::size_t directories = 0;  // first data directory
    std::size_t section = 0;      // the one section header
    std::size_t imports = 0;      // first import descriptor
    std::size_t resources = 0;    // resource root directory
    std::size_t name_dir = 0;
    std::size_t language_dir = 0;
    std::size_t data_entry = 0;
    // Equal to bytes.size() when build() returns, because the raw data is the last thing in the
    // file.
    std::size_t raw_end = 0;  // end of the section's raw data
};

// The headers all fit below kSectionFile: 0x40 + 4 + 20 + 240 + 40 = 344 bytes even for PE32+,
// which is under 0x200.
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kSectionFile = 0x200;
// The high bit of a resource entry's offset marks the offset as a subdirectory and not a data
// entry.
constexpr std::uint32_t kSubdir = 0x80000000u;

// The section contents are laid out first in sec, with offsets relative to the section start, and
// then wrapped in the headers. The offsets recorded in MiniImage let the corruption cases change
// single fields afterwards.
MiniImage build(const MiniOptions& o) {
    MiniImage m;
    std::vector<std::uint8_t> sec;
    // Appends n zeroed bytes and returns where they begin, which becomes a structure's offset
    // within the section.
    auto grow = [&sec](std::size_t n) {
        const std::size_t at = sec.size();
        sec.resize(at + n);
        return at;
    };
    auto rva = [](std::size_t rel) { return static_cast<std::uint32_t>(kSectionRva + rel); };

    std::size_t import_rel = 0;
    std::size_t import_size = 0;
    if (!o.dlls.empty()) {
        // Each import descriptor takes 20 bytes, and one more all-zero descriptor ends the list,
        // so two DLLs need 60 bytes.
        import_size = 20 * (o.dlls.size() + 1);  // plus the all-zero terminator
        import_rel = grow(import_size);
        // One zeroed pointer-sized entry serves every descriptor as both its lookup table (offset
        // 0) and its address table (offset 16), so each DLL is imported with no functions; offset
        // 12 holds the RVA of the DLL name.
        const std::size_t thunks = grow(o.pe32_plus ? 8 : 4);  // an empty lookup table
        for (std::size_t i = 0; i < o.dlls.size(); ++i) {
            const std::size_t name = grow(o.dlls[i].size() + 1);
            put_text(sec, name, o.dlls[i]);
            const std::size_t d = import_rel + 20 * i;
            put32(sec, d, rva(thunks));
            put32(sec, d + 12, rva(name));
            put32(sec, d + 16, rva(thunks));
        }
    }

    std::size_t rsrc_rel = 0;
    std::size_t rsrc_size = 0;
    std::size_t name_rel = 0, lang_rel = 0, data_rel = 0;
    if (!o.manifest.empty()) {
        // Pads the section to a 4-byte boundary before the resource tree starts.
        grow(align_up(sec.size(), 4) - sec.size());
        const std::uint32_t fan = o.manifest_fanout;
        // Each directory is a 16-byte header followed by 8-byte entries; the root has a single
        // entry, for the manifest type.
        rsrc_rel = grow(16 + 8);
        name_rel = grow(16 + 8 * fan);
        lang_rel = grow(16 + 8 * fan);
        data_rel = grow(16);
        const std::size_t text = grow(o.manifest.size());
        // Offsets inside the resource tree count from the root directory, not from the section or
        // the image.
        auto tree = [rsrc_rel](std::size_t rel) { return static_cast<std::uint32_t>(rel - rsrc_rel); };

        // Offset 14 holds the count of ID entries; the count of named entries at offset 12 stays
        // 0.
        put16(sec, rsrc_rel + 14, 1);
        put32(sec, rsrc_rel + 16, pe::kResourceTypeManifest);
        put32(sec, rsrc_rel + 20, kSubdir | tree(name_rel));
        put16(sec, name_rel + 14, fan);
        put16(sec, lang_rel + 14, fan);
        for (std::uint32_t i = 0; i < fan; ++i) {
            // Name i gets ID 1 + i and language i gets 0x409 + i, so a fan-out of 2 yields the
            // leaves (1, 0x409), (1, 0x40A), (2, 0x409), (2, 0x40A).
            put32(sec, name_rel + 16 + 8 * i, 1 + i);
            put32(sec, name_rel + 20 + 8 * i, kSubdir | tree(lang_rel));
            put32(sec, lang_rel + 16 + 8 * i, 0x409 + i);
            put32(sec, lang_rel + 20 + 8 * i, tree(data_rel));
        }
        put32(sec, data_rel, rva(text));  // an RVA, not a tree offset
        put32(sec, data_rel + 4, static_cast<std::uint32_t>(o.manifest.size()));
        put_text(sec, text, o.manifest);
        rsrc_size = sec.size() - rsrc_rel;
    }

    // The virtual size covers only the contents; the padding added next stays outside it.
    const std::size_t virtual_size = sec.size();
    // The + 1 always adds padding: 0x200 bytes of content grow to 0x400, and an empty section
    // becomes 0x200. map_all_raw_data relies on raw data that reaches past the virtual size.
    sec.resize(align_up(sec.size() + 1, 0x200));  // file alignment; never empty
    m.bytes.assign(kSectionFile + sec.size(), 0);
    std::copy(sec.begin(), sec.end(), m.bytes.begin() + kSectionFile);
    m.raw_end = m.bytes.size();

    std::vector<std::uint8_t>& b = m.bytes;
    put_text(b, 0, "MZ");
    put32(b, 0x3c, static_cast<std::uint32_t>(m.pe));
    put_text(b, m.pe, std::string("PE\0\0", 4));
    const std::size_t coff = m.pe + 4;
    // 224 and 240 are the standard optional header sizes for PE32 and PE32+ with all 16 data
    // directories.
    const std::uint32_t optional_size = o.pe32_plus ? 240 : 224;
    put16(b, coff, o.machine);
    // A single section.
    put16(b, coff + 2, 1);
    put16(b, coff + 16, optional_size);
    put16(b, coff + 18, o.pe32_plus ? 0x0022 : 0x0102);

    m.optional = coff + 20;
    const std::size_t opt = m.optional;
    // 0x10B is the PE32 magic and 0x20B the PE32+ magic.
    put16(b, opt, o.pe32_plus ? 0x20b : 0x10b);
    put32(b, opt + 32, 0x1000);  // section alignment
    put32(b, opt + 36, 0x200);   // file alignment
    put16(b, opt + 48, 6);       // subsystem version
    // SizeOfImage: the section's RVA plus its virtual size rounded up to the section alignment.
    put32(b, opt + 56, static_cast<std::uint32_t>(kSectionRva + align_up(virtual_size, 0x1000)));
    put32(b, opt + 60, static_cast<std::uint32_t>(kSectionFile));
    put16(b, opt + 68, o.subsystem);
    // NumberOfRvaAndSizes sits at a different offset in PE32 and PE32+, because PE32+ has wider
    // fields before it.
    put32(b, opt + (o.pe32_plus ? 108 : 92), 16);
    m.directories = opt + (o.pe32_plus ? 112 : 96);
    // Each directory entry is 8 bytes (RVA, size); the import directory is at index 1 and the
    // resource directory at index 2. When there is nothing to import, the entry stays zero.
    if (import_size != 0) {
        put32(b, m.directories + 8, rva(import_rel));
        put32(b, m.directories + 12, static_cast<std::uint32_t>(import_size));
    }
    if (rsrc_size != 0) {
        put32(b, m.directories + 16, rva(rsrc_rel));
        put32(b, m.directories + 20, static_cast<std::uint32_t>(rsrc_size));
    }

    // The section header directly follows the optional header; its fields are the name,
    // VirtualSize (+8), VirtualAddress (+12), SizeOfRawData (+16), PointerToRawData (+20) and
    // Characteristics (+36).
    m.section = opt + optional_size;
    put_text(b, m.section, ".rdata");
    put32(b, m.section + 8, static_cast<std::uint32_t>(virtual_size));
    put32(b, m.section + 12, kSectionRva);
    put32(b, m.section + 16, static_cast<std::uint32_t>(sec.size()));
    put32(b, m.section + 20, static_cast<std::uint32_t>(kSectionFile));
    put32(b, m.section + 36, 0x40000040);  // initialised data, readable

    // Without imports or resources the relative offsets are 0, so these fields then point at the
    // section start and mean nothing.
    m.imports = kSectionFile + import_rel;
    m.resources = kSectionFile + rsrc_rel;
    m.name_dir = kSectionFile + name_rel;
    m.language_dir = kSectionFile + lang_rel;
    m.data_entry = kSectionFile + data_rel;
    return m;
}

// A default manifest with one execution level and no dependency, so comctl32 is never bound
// through it.
const char kMiniManifest[] =
    "<assembly><trustInfo><security><requestedPrivileges>"
    "<requestedExecutionLevel level=\"asInvoker\"/>"
    "</requestedPrivileges></security></trustInfo></assembly>";

MiniOptions standard_options() {
    MiniOptions o;
    o.dlls = {"KERNEL32.dll"};
    o.manifest = kMiniManifest;
    return o;
}

// Formats as "[a, b]"; an empty list gives "[]".
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return "[" + out + "]";
}

TEST(PeReader, ReadsHandMadeImages) {
    struct Case {
        const char* name;
        MiniOptions options;
        std::vector<std::string> non_system;
    };
    std::vector<Case> cases;
    {
        Case c{"PE32 i386 GUI, two system imports", standard_options(), {}};
        c.options.dlls = {"KERNEL32.dll", "USER32.dll"};
        cases.push_back(c);
    }
    {
        Case c{"PE32+ AMD64 console, C++ runtime DLL, 2x2 manifests", standard_options(), {"libstdc++-6.dll"}};
        c.options.pe32_plus = true;
        c.options.machine = pe::kMachineAmd64;
        c.options.subsystem = pe::kSubsystemWindowsConsole;
        c.options.dlls = {"KERNEL32.dll", "libstdc++-6.dll", "msvcrt.dll"};
        c.options.manifest_fanout = 2;
        cases.push_back(c);
    }
    {
        Case c{"no imports, no resources", standard_options(), {}};
        c.options.dlls.clear();
        c.options.manifest.clear();
        cases.push_back(c);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The image is built and parsed in memory; no file is involved.
        const pe::LoadResult r = pe::parse_image(build(c.options).bytes);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.image.machine, c.options.machine);
        EXPECT_EQ(r.image.pe32_plus, c.options.pe32_plus);
        EXPECT_EQ(r.image.subsystem, c.options.subsystem);
        // The reader must list the DLLs in descriptor order, with their case kept.
        EXPECT_EQ(r.image.imports, c.options.dlls);
        EXPECT_EQ(pe::non_system_imports(r.image), c.non_system);
        EXPECT_EQ(pe::imports_system_dlls_only(r.image), c.non_system.empty());

        // Without a manifest there is no resource tree, so no leaves are expected.
        const std::size_t fan = c.options.manifest.empty() ? 0 : c.options.manifest_fanout;
        ASSERT_EQ(r.image.manifests.size(), fan * fan);
        for (std::size_t i = 0; i < r.image.manifests.size(); ++i) {
            const pe::ManifestResource& mr = r.image.manifests[i];
            // Leaves must come name-major: leaf i has ID 1 + i / fan and language 0x409 + i % fan,
            // so leaf 3 of a fan-out of 2 is ID 2, language 0x40A.
            EXPECT_EQ(mr.id, std::optional<std::uint32_t>(static_cast<std::uint32_t>(1 + i / fan))) << "leaf " << i;
            EXPECT_EQ(mr.language, 0x409 + i % fan) << "leaf " << i;
            EXPECT_EQ(mr.text, c.options.manifest) << "leaf " << i;
        }
    }
}

// Padding past a section's virtual size is not mapped; widen the section to
// the whole raw data so a structure can end exactly at the end of the file,
// where an unchecked read would leave the buffer.
void map_all_raw_data(MiniImage& m) {
    // Sets VirtualSize to the full length of the raw data, padding included.
    put32(m.bytes, m.section + 8, static_cast<std::uint32_t>(m.raw_end - kSectionFile));
}

std::uint32_t last_rva(const MiniImage& m) {
    // The RVA of the file's last byte: with raw_end at 0x400 it is 0x1000 + 0x1FF = 0x11FF.
    return static_cast<std::uint32_t>(kSectionRva + (m.raw_end - 1 - kSectionFile));
}

// Each case starts from a fresh valid image, applies one change and expects parse_image to refuse
// it with an error that contains the reason text.
TEST(PeReader, RejectsMalformedImagesWithAReason) {
    struct Case {
        const char* name;
        void (*corrupt)(MiniImage&);
        const char* reason;  // expected in the error text
    };
    const Case cases[] = {
        {"empty file", [](MiniImage& m) { m.bytes.clear(); }, "not an MZ executable"},
        {"no MZ signature", [](MiniImage& m) { m.bytes[0] = 'Z'; }, "not an MZ executable"},
        {"DOS header cut short", [](MiniImage& m) { m.bytes.resize(0x30); }, "truncated DOS header"},
        {"e_lfanew past the end",
         [](MiniImage& m) { put32(m.bytes, 0x3c, static_cast<std::uint32_t>(m.bytes.size() + 0x100)); },
         "PE header at e_lfanew"},
        {"e_lfanew near 4 GiB", [](MiniImage& m) { put32(m.bytes, 0x3c, 0xfffffff0u); }, "PE header at e_lfanew"},
        {"PE header cut short", [](MiniImage& m) { m.bytes.resize(m.pe + 10); }, "PE header at e_lfanew"},
        {"bad PE signature", [](MiniImage& m) { m.bytes[m.pe + 1] = 'X'; }, "no PE signature"},
        {"optional header cut short", [](MiniImage& m) { m.bytes.resize(m.optional + 50); }, "optional header"},
        {"unknown optional header magic", [](MiniImage& m) { put16(m.bytes, m.optional, 0x107); }, "magic 0x107"},
        {"optional header too small for its directories",
         [](MiniImage& m) { put16(m.bytes, m.pe + 4 + 16, 100); }, "too small for its 16 data directories"},
        {"section table past the end", [](MiniImage& m) { put16(m.bytes, m.pe + 4 + 2, 0xffff); },
         "section table of 65535 sections"},
        {"section raw data past the end", [](MiniImage& m) { put32(m.bytes, m.section + 20, 0x7fff0000u); },
         "raw data of section '.rdata'"},
        {"import RVA outside every section", [](MiniImage& m) { put32(m.bytes, m.directories + 8, 0x50000); },
         "import descriptor 0 (RVA 0x50000) is not inside any section"},
        {"import table runs off the end of the file",
         [](MiniImage& m) {
             // Starting 7 bytes before the last byte leaves only 8 bytes of the file, not the 20 a
             // descriptor needs.
             map_all_raw_data(m);
             put32(m.bytes, m.directories + 8, last_rva(m) - 7);
         },
         "import descriptor 0 (20 bytes"},
        {"DLL name RVA outside every section", [](MiniImage& m) { put32(m.bytes, m.imports + 12, 0x9000); },
         "name of import descriptor 0 (RVA 0x9000)"},
        {"DLL name not terminated before the end of the file",
         [](MiniImage& m) {
             // The last byte becomes a non-zero character and the name starts on it, so no NUL can
             // follow before the file ends.
             map_all_raw_data(m);
             m.bytes.back() = 'A';
             put32(m.bytes, m.imports + 12, last_rva(m));
         },
         "is not terminated"},
        {"resource type entry loops back to the root",
         [](MiniImage& m) { put32(m.bytes, m.resources + 20, kSubdir | 0); }, "deeper than three levels"},
        {"resource name entry loops back to its own directory",
         [](MiniImage& m) {
             // The name entry points at its own directory, a cycle that only a depth limit can
             // stop.
             put32(m.bytes, m.name_dir + 20, kSubdir | static_cast<std::uint32_t>(m.name_dir - m.resources));
         },
         "deeper than three levels"},
        {"resource directory claims more entries than fit",
         [](MiniImage& m) { put16(m.bytes, m.resources + 14, 0xffff); }, "more than fit in the resource data"},
        {"resource subdirectory offset outside the resource data",
         [](MiniImage& m) { put32(m.bytes, m.resources + 20, kSubdir | 0x7ffffff0u); }, "lies outside the resource data"},
        {"resource fan-out beyond the entry limit",
         [](MiniImage& m) {
             // The whole image is rebuilt rather than changed, since a fan-out of 100 needs
             // different offsets from the standard layout.
             MiniOptions o = standard_options();
             o.manifest_fanout = 100;  // 10000 leaves from 200 entries
             m = build(o);
         },
         "resource tree has more than"},
        {"manifest data RVA outside every section", [](MiniImage& m) { put32(m.bytes, m.data_entry, 0x80000); },
         "manifest data (RVA 0x80000) is not inside any section"},
        {"manifest size past its section", [](MiniImage& m) { put32(m.bytes, m.data_entry + 4, 0x10000); },
         "manifest data (65536 bytes"},
        {"manifest size absurd", [](MiniImage& m) { put32(m.bytes, m.data_entry + 4, 0xfffffff0u); },
         "manifest resource claims"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MiniImage m = build(standard_options());
        c.corrupt(m);
        const pe::LoadResult r = pe::parse_image(m.bytes);
        // When a broken image is accepted, the message shows which imports the reader took from
        // it.
        ASSERT_FALSE(r.ok()) << "accepted: imports " << join(r.image.imports);
        EXPECT_NE(r.error.find(c.reason), std::string::npos) << "error was: " << r.error;
    }
}

TEST(PeReader, RejectsEveryTruncation) {
    // The section's raw data ends at the end of the file, so any cut breaks something.
    const MiniImage m = build(standard_options());
    ASSERT_TRUE(pe::parse_image(m.bytes).ok());
    for (std::size_t size = 0; size < m.bytes.size(); ++size) {
        // Every prefix of the valid image, from 0 bytes up to one byte short, must be refused.
        const std::vector<std::uint8_t> cut(m.bytes.begin(), m.bytes.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(pe::parse_image(cut).ok()) << "accepted the first " << size << " bytes";
    }
}

TEST(PeReader, SystemDllAllowList) {
    const struct {
        const char* dll;
        bool system;
    } cases[] = {
        {"KERNEL32.dll", true},
        {"kernel32.DLL", true},
        {"WindowsCodecs.dll", true},
        {"ws2_32.dll", true},
        {"api-ms-win-crt-runtime-l1-1-0.dll", true},
        {"API-MS-WIN-core-synch-l1-2-0.dll", true},
        {"libstdc++-6.dll", false},
        {"libgcc_s_dw2-1.dll", false},
        {"libgcc_s_seh-1.dll", false},
        {"libwinpthread-1.dll", false},
        {"kernel32", false},         // not a DLL name
        {"mykernel32.dll", false},   // whole-name match only
        {"kernel32.dll.dll", false},
        {"api-ms-win-.dll", false},  // an API set needs a name after the prefix
        {"ext-ms-win-foo-l1-1-0.dll", false},
    };
    // The cases show that matching ignores case and compares the whole name, and that an
    // api-ms-win- name needs more after its prefix.
    for (const auto& c : cases) {
        EXPECT_EQ(pe::is_system_dll(c.dll), c.system) << c.dll;
    }
}

// ---------------------------------------------------------------------------
// The shipped executables.

// Start tags of one element (any namespace prefix), with their attributes and
// the text up to the next tag. Enough for the flat manifests we embed.
struct XmlElement {
    // Attribute names are stored as written, any prefix included; only element names lose their
    // prefix.
    std::map<std::string, std::string> attributes;
    std::string text;
};

// A scan for start tags. A comment is skipped to its "-->". Closing tags give an empty name,
// because the name stops at their '/', and so never match. Attribute values may use either quote,
// and a malformed attribute ends the whole scan with what was found so far. The text runs from '>'
// to the next '<' with blanks trimmed, and stays empty for a self-closing tag.
std::vector<XmlElement> find_elements(const std::string& xml, const std::string& tag) {
    std::vector<XmlElement> found;
    const char* const space = " \t\r\n";
    std::size_t pos = 0;
    while ((pos = xml.find('<', pos)) != std::string::npos) {
        ++pos;
        if (xml.compare(pos, 3, "!--") == 0) {
            pos = xml.find("-->", pos);
            if (pos == std::string::npos) break;
            continue;
        }
        const std::size_t name_end = xml.find_first_of(" \t\r\n/>", pos);
        if (name_end == std::string::npos) break;
        std::string name = xml.substr(pos, name_end - pos);
        const std::size_t colon = name.find(':');
        // "asmv1:assemblyIdentity" and "assemblyIdentity" both become "assemblyIdentity".
        if (colon != std::string::npos) name.erase(0, colon + 1);
        pos = name_end;
        if (name != tag) continue;

        XmlElement e;
        for (;;) {
            pos = xml.find_first_not_of(space, pos);
            if (pos == std::string::npos || xml[pos] == '/' || xml[pos] == '>') break;
            const std::size_t eq = xml.find('=', pos);
            if (eq == std::string::npos) return found;
            std::string attr = xml.substr(pos, eq - pos);
            // Removes blanks between the attribute name and its '='.
            attr.erase(attr.find_last_not_of(space) + 1);
            const std::size_t open = xml.find_first_of("\"'", eq);
            if (open == std::string::npos) return found;
            // The value ends at the next copy of the quote that opened it, so the other quote kind
            // may appear inside.
            const std::size_t close = xml.find(xml[open], open + 1);
            if (close == std::string::npos) return found;
            e.attributes[attr] = xml.substr(open + 1, close - open - 1);
            pos = close + 1;
        }
        if (pos != std::string::npos && xml[pos] == '>') {
            const std::size_t end = xml.find('<', pos);
            e.text = xml.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
            const std::size_t first = e.text.find_first_not_of(space);
            e.text = first == std::string::npos ? "" : e.text.substr(first, e.text.find_last_not_of(space) - first + 1);
        }
        found.push_back(std::move(e));
    }
    return found;
}

std::string attribute(const XmlElement& e, const std::string& name) {
    const auto it = e.attributes.find(name);
    // "(absent)" tells a missing attribute apart from one that is present but empty, which the
    // uiAccess check depends on.
    return it == e.attributes.end() ? "(absent)" : it->second;
}

// Only the ASCII letters A to Z are changed; other bytes pass through untouched.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The assemblyIdentity elements inside <dependentAssembly> elements: only
// those bind a library (the module's own identity names nothing it loads).
std::vector<XmlElement> dependency_identities(const std::string& xml) {
    static const std::string kTag = "dependentAssembly";
    // Where a tag of that name starts: "<" or "</", with or without a prefix.
    auto tag_start = [&xml](std::size_t at) {
        std::size_t lt = at;
        while (lt > 0 && xml[lt - 1] != '<' && xml[lt - 1] != '>' && xml[lt - 1] != ' ') --lt;
        return lt > 0 && xml[lt - 1] == '<' ? lt - 1 : std::string::npos;
    };
    std::vector<XmlElement> found;
    std::size_t pos = 0;
    while ((pos = xml.find(kTag, pos)) != std::string::npos) {
        const std::size_t lt = tag_start(pos);
        pos += kTag.size();
        // Closing tags and matches that are not tag names do not open an element.
        if (lt == std::string::npos || xml[lt + 1] == '/') continue;
        std::size_t end = pos;
        // The element ends at the next match whose tag begins with "</". Without one, the scan
        // runs to the end of the text and the loop stops after it.
        while ((end = xml.find(kTag, end)) != std::string::npos) {
            const std::size_t close = tag_start(end);
            if (close != std::string::npos && xml[close + 1] == '/') break;
            end += kTag.size();
        }
        // The inner text begins after the opening tag's name and ends at the closing tag's name,
        // so the "></" left over at its end holds no start tag.
        const std::string inner = xml.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        for (XmlElement& e : find_elements(inner, "assemblyIdentity")) found.push_back(std::move(e));
        if (end == std::string::npos) break;
        pos = end + kTag.size();
    }
    return found;
}

// Whether the manifest binds comctl32 6.0, which then comes from the system's
// side-by-side store and not from the search path.
bool binds_common_controls_6(const std::string& xml) {
    for (const XmlElement& id : dependency_identities(xml)) {
        if (attribute(id, "name") == "Microsoft.Windows.Common-Controls" &&
            attribute(id, "version").compare(0, 2, "6.") == 0) {
            return true;
        }
    }
    return false;
}

// Static imports that are neither KnownDLLs nor comctl32 bound through the manifest.
std::vector<std::string> imports_needing_late_load(const pe::Image& image) {
    bool controls_bound = false;
    for (const pe::ManifestResource& m : image.manifests) {
        // A binding in any one of the image's manifests is enough.
        controls_bound = controls_bound || binds_common_controls_6(m.text);
    }
    std::vector<std::string> out;
    for (const std::string& dll : image.imports) {
        // The name is lower-cased first, so an import written as "COMCTL32.dll" still counts as
        // bound.
        if (pe::is_known_dll(dll) || (controls_bound && lower(dll) == "comctl32.dll")) continue;
        out.push_back(dll);
    }
    return out;
}

TEST(PeReader, KnownDllAllowList) {
    const struct {
        const char* dll;
        bool known;
    } cases[] = {
        {"KERNEL32.dll", true},
        {"msvcrt.dll", true},
        {"USER32.dll", true},
        {"gdiplus.dll", true},
        {"ntdll.dll", true},
        {"ws2_32.dll", true},
        {"version.dll", false},  // system libraries, but found through the search path
        {"UxTheme.dll", false},
        {"crypt32.dll", false},
        {"userenv.dll", false},
        {"winmm.dll", false},
        {"WindowsCodecs.dll", false},
        {"comctl32.dll", false},  // only through the manifest
        {"api-ms-win-core-synch-l1-2-0.dll", false},
        {"kernel32", false},
        {"mykernel32.dll", false},
    };
    // The cases show that system libraries found through the search path, and comctl32 itself, are
    // not KnownDLLs.
    for (const auto& c : cases) {
        EXPECT_EQ(pe::is_known_dll(c.dll), c.known) << c.dll;
    }
}

TEST(PeReader, StaticImportsThatMustBeLoadedLate) {
    // A manifest whose only identity sits inside a dependentAssembly, naming the controls at the
    // given version.
    auto controls_manifest = [](const std::string& version) {
        return "<assembly><dependency><dependentAssembly><assemblyIdentity type=\"win32\" "
               "name=\"Microsoft.Windows.Common-Controls\" version=\"" +
               version + "\"/></dependentAssembly></dependency></assembly>";
    };
    const struct {
        const char* name;
        std::vector<std::string> dlls;
        std::string manifest;
        std::vector<std::string> flagged;
    } cases[] = {
        {"known libraries only", {"KERNEL32.dll", "USER32.dll", "msvcrt.dll"}, kMiniManifest, {}},
        {"comctl32 bound through the manifest", {"KERNEL32.dll", "COMCTL32.dll"}, controls_manifest("6.0.0.0"), {}},
        {"comctl32 without the manifest binding", {"KERNEL32.dll", "COMCTL32.dll"}, kMiniManifest, {"COMCTL32.dll"}},
        {"comctl32 bound to the old version", {"KERNEL32.dll", "COMCTL32.dll"}, controls_manifest("5.82.0.0"),
         {"COMCTL32.dll"}},
        {"the module's own identity named like the controls", {"KERNEL32.dll", "COMCTL32.dll"},
         "<assembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
         "version=\"6.0.0.0\"/></assembly>",
         {"COMCTL32.dll"}},
        {"prefixed elements", {"KERNEL32.dll", "COMCTL32.dll"},
         "<asmv1:assembly><asmv1:dependency><asmv1:dependentAssembly><asmv1:assemblyIdentity type=\"win32\" "
         "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"/></asmv1:dependentAssembly>"
         "</asmv1:dependency></asmv1:assembly>",
         {}},
        {"searched libraries", {"KERNEL32.dll", "VERSION.dll", "UxTheme.dll", "USER32.dll"},
         controls_manifest("6.0.0.0"), {"VERSION.dll", "UxTheme.dll"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MiniOptions o = standard_options();
        o.dlls = c.dlls;
        o.manifest = c.manifest;
        // The manifest travels through the resource tree and the reader, so each case also
        // exercises the parsing of manifest text.
        const pe::LoadResult r = pe::parse_image(build(o).bytes);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(imports_needing_late_load(r.image), c.flagged);
    }
}

struct Shipped {
    const char* label;
    const char* path;  // under the build root
    std::uint16_t machine;
    const char* machine_name;
    bool pe32_plus;
    const char* execution_level;
    bool ui_access_stated;  // uiAccess="false" must be written out, not just defaulted
};

// Names the case by its file instead of a hex dump of the struct.
void PrintTo(const Shipped& s, std::ostream* os) { *os << s.path; }

// Kept apart from kShipped because the test-switch check looks at these two files alone.
const Shipped kZipstubs[] = {
    {"zipstub", "win32/sfx/zipstub.exe", pe::kMachineI386, "i386", false, "asInvoker", false},
    {"zipstub64", "win64/sfx/zipstub.exe", pe::kMachineAmd64, "AMD64", true, "asInvoker", false},
};

const Shipped kShipped[] = {
    kZipstubs[0],
    kZipstubs[1],
    {"uninstall", "win64/uninstall/uninstall.exe", pe::kMachineAmd64, "AMD64", true, "requireAdministrator", true},
};

// The parameter selects the file, and SetUp loads it once for each test. A fatal failure in SetUp
// skips the test body, so no test sees an image that failed to load.
class ShippedExecutable : public testing::TestWithParam<Shipped> {
protected:
    void SetUp() override {
        path_ = g_build_root + "/" + GetParam().path;
        const pe::LoadResult r = pe::load_image(path_);
        ASSERT_TRUE(r.ok()) << "cannot check " << path_ << ": " << r.error;
        image_ = r.image;
    }

    std::string path_;
    pe::Image image_;
};

TEST_P(ShippedExecutable, TargetsTheRightPlatform) {
    const Shipped& s = GetParam();
    char machine[8];
    // Eight bytes are enough: a 16-bit machine value needs "0x", at most four hex digits and the
    // terminator.
    std::snprintf(machine, sizeof machine, "0x%x", static_cast<unsigned>(image_.machine));
    EXPECT_EQ(image_.machine, s.machine) << path_ << " is built for machine " << machine << ", expected " << s.machine_name;
    EXPECT_EQ(image_.pe32_plus, s.pe32_plus) << path_ << " is " << (image_.pe32_plus ? "PE32+" : "PE32") << ", expected "
                                             << (s.pe32_plus ? "PE32+" : "PE32");
    // Subsystem 2 is a Windows GUI program.
    EXPECT_EQ(image_.subsystem, pe::kSubsystemWindowsGui)
        << path_ << " has subsystem " << image_.subsystem << ", expected 2 (Windows GUI; link with -mwindows)";
}

TEST_P(ShippedExecutable, ImportsSystemDllsOnly) {
    for (const std::string& dll : pe::non_system_imports(image_)) {
        ADD_FAILURE() << path_ << " imports non-system DLL " << dll << " (not self-contained; link statically)";
    }
    bool kernel32 = false;
    // Compared in lower case, since import names keep whatever case the linker wrote.
    for (const std::string& dll : image_.imports) kernel32 = kernel32 || lower(dll) == "kernel32.dll";
    EXPECT_TRUE(kernel32) << path_ << " does not import kernel32.dll; imports: " << join(image_.imports);
}

// Language data is found by searching the file from its start for a marker
// (and, in the self-extractor, up to the archiver's archive signature): the
// program's own bytes must hold neither, or a language file would be ignored
// or garbage read as one.
TEST_P(ShippedExecutable, HoldsNoLanguageMarkerOfItsOwn) {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path_;
    std::string bytes;
    char chunk[65536];
    // Reads the whole file in 64 KiB pieces until fread returns 0.
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    const std::string marker = "***messages**";
    std::string wide;
    // Each character followed by a zero byte: the marker as little-endian UTF-16, which is exact
    // for ASCII text.
    for (char c : marker) wide += std::string{c, '\0'};
    EXPECT_EQ(bytes.find(marker), std::string::npos) << path_ << " holds the 8-bit language marker";
    EXPECT_EQ(bytes.find(wide), std::string::npos) << path_ << " holds the UTF-16 language marker";
    // rfind from position 0 is a prefix test, true for the labels "zipstub" and "zipstub64".
    if (std::string(GetParam().label).rfind("zipstub", 0) == 0) {
        EXPECT_EQ(bytes.find(std::string("Zvx!\x1a\x07", 6)), std::string::npos)
            << path_ << " holds the archive signature that ends the search for language data";
    }
}

// An unreadable file gives an empty string, the same as an empty file; callers assert that the
// result is not empty.
std::string FileBytes(const std::string& path) {
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return bytes;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

// Searches both the 8-bit and the UTF-16 form of the text, as the marker test does.
bool HoldsText(const std::string& bytes, const std::string& text) {
    std::string wide;
    for (char c : text) wide += std::string{c, '\0'};
    return bytes.find(text) != std::string::npos || bytes.find(wide) != std::string::npos;
}

// The switch that sends a run into the elevated restart exists only in the
// test build of the module; a shipped module that read it would let anyone
// who sets an environment variable force the restart.
TEST(ShippedModule, HoldsNoTestSwitch) {
    const std::string kSwitch = "ZVX_TEST_DENY_WRITE_PROBE";
    // The test build holds it, so the search below can see it.
    const std::string test_module = g_build_root + "/win64/tests/sfx_e2e/zipstub_elevation_test.exe";
    const std::string test_bytes = FileBytes(test_module);
    ASSERT_FALSE(test_bytes.empty()) << "cannot read " << test_module;
    // Finding the switch in the test build shows the search would find it if it were present, so a
    // pass on the shipped modules means something.
    EXPECT_TRUE(HoldsText(test_bytes, kSwitch)) << test_module << " lacks the switch it is built for";
    for (const Shipped& s : kZipstubs) {
        const std::string path = g_build_root + "/" + s.path;
        const std::string bytes = FileBytes(path);
        ASSERT_FALSE(bytes.empty()) << "cannot read " << path;
        EXPECT_FALSE(HoldsText(bytes, kSwitch)) << path << " holds the test-only switch " << kSwitch;
    }
}

TEST_P(ShippedExecutable, EmbedsTheExpectedManifest) {
    const Shipped& s = GetParam();
    // More than one manifest would also make the checks below ambiguous.
    ASSERT_EQ(image_.manifests.size(), 1u) << path_ << " should have exactly one RT_MANIFEST resource";
    const pe::ManifestResource& m = image_.manifests.front();
    // The loader only looks at manifest ID 1 for an .exe.
    EXPECT_EQ(m.id, std::optional<std::uint32_t>(1)) << path_ << ": the manifest resource is not ID 1";
    const std::string& xml = m.text;

    const auto level = find_elements(xml, "requestedExecutionLevel");
    ASSERT_EQ(level.size(), 1u) << path_ << ": manifest needs one requestedExecutionLevel:\n" << xml;
    EXPECT_EQ(attribute(level[0], "level"), s.execution_level) << path_ << ": wrong requestedExecutionLevel level";
    const std::string ui_access = attribute(level[0], "uiAccess");
    if (s.ui_access_stated) {
        EXPECT_EQ(ui_access, "false") << path_ << ": requestedExecutionLevel must say uiAccess=\"false\"";
    } else {
        // For programs that need not state uiAccess, leaving it out or saying "false" are both
        // accepted.
        EXPECT_TRUE(ui_access == "false" || ui_access == "(absent)") << path_ << ": uiAccess is " << ui_access;
    }

    const auto dpi = find_elements(xml, "dpiAware");
    ASSERT_EQ(dpi.size(), 1u) << path_ << ": manifest needs one dpiAware element:\n" << xml;
    // Compared in lower case, so "True" and "TRUE" pass as well.
    EXPECT_EQ(lower(dpi[0].text), "true") << path_ << ": dpiAware is \"" << dpi[0].text << "\"";

    int controls = 0;
    for (const XmlElement& id : dependency_identities(xml)) {
        if (attribute(id, "name") != "Microsoft.Windows.Common-Controls") continue;
        ++controls;
        EXPECT_EQ(attribute(id, "version"), "6.0.0.0") << path_ << ": wrong Common-Controls version";
    }
    EXPECT_EQ(controls, 1) << path_ << ": manifest should depend on Microsoft.Windows.Common-Controls once:\n" << xml;
}

// Each test is named after the file's label instead of an index.
INSTANTIATE_TEST_SUITE_P(Build, ShippedExecutable, testing::ValuesIn(kShipped),
                         [](const testing::TestParamInfo<Shipped>& p) { return std::string(p.param.label); });

// The self-extractor is started from download folders, and the configurator
// runs with administrator rights: every library a program imports statically
// is bound before its own code can harden the search, so each must be one the
// system maps from its own folder whatever lies beside the program.
using EarlyImports = ShippedExecutable;

// Any DLL left after removing KnownDLLs, and comctl32 when the manifest binds it, fails the test.
TEST_P(EarlyImports, OnlyLibrariesTheSystemMapsFromItsOwnFolder) {
    for (const std::string& dll : imports_needing_late_load(image_)) {
        ADD_FAILURE() << path_ << " imports " << dll
                      << " statically; it would be looked for beside the module first: load it with"
                         " LoadSystemLibrary when it is needed";
    }
}

// The same files, run a second time under the alias, so this rule is reported as a suite of its
// own.
INSTANTIATE_TEST_SUITE_P(Build, EarlyImports, testing::ValuesIn(kShipped),
                         [](const testing::TestParamInfo<Shipped>& p) { return std::string(p.param.label); });

// What the configurator's manifest says besides what every shipped program's
// says: its name, its description and the systems it declares it supports
// (which decides the version the system reports to it).
TEST(ConfiguratorManifest, NameDescriptionAndSupportedSystems) {
    const std::string path = g_build_root + "/win64/uninstall/uninstall.exe";
    const pe::LoadResult r = pe::load_image(path);
    ASSERT_TRUE(r.ok()) << "cannot check " << path << ": " << r.error;
    ASSERT_EQ(r.image.manifests.size(), 1u) << path;
    const std::string& xml = r.image.manifests.front().text;

    // Every identity but those of the libraries it depends on is its own.
    std::multiset<std::string> own;
    // Every assemblyIdentity goes in, and each one inside a dependentAssembly is then taken out
    // once, so with the multiset a name repeated by a dependency is removed only as often as it
    // occurs there. What remains must be the program's own single name.
    for (const XmlElement& id : find_elements(xml, "assemblyIdentity")) own.insert(attribute(id, "name"));
    for (const XmlElement& id : dependency_identities(xml)) {
        const auto it = own.find(attribute(id, "name"));
        if (it != own.end()) own.erase(it);
    }
    EXPECT_EQ(own, std::multiset<std::string>{"Zorvex"}) << path << ": the assembly's own name";

    const auto description = find_elements(xml, "description");
    ASSERT_EQ(description.size(), 1u) << path << ": manifest needs one description:\n" << xml;
    EXPECT_EQ(description[0].text, "Zorvex archiver");

    std::multiset<std::string> systems;
    // The Id values are lower-cased, so GUIDs written in upper case still match.
    for (const XmlElement& os : find_elements(xml, "supportedOS")) systems.insert(lower(attribute(os, "Id")));
    const std::multiset<std::string> expected = {
        "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
    };
    EXPECT_EQ(systems, expected) << path << ": supportedOS entries";
}

// The module is shipped in front of every archive: a growing module fails here
// rather than in the field.
TEST(ShippedModule, Win32ZipstubStaysWithinItsSizeBudget) {
    // 200 KiB, that is 204800 bytes.
    constexpr std::uintmax_t kBudget = 200 * 1024;
    const std::string path = g_build_root + "/win32/sfx/zipstub.exe";
    std::error_code error;
    // The error_code overload reports failure through error and does not throw.
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    ASSERT_FALSE(error) << "cannot read the size of " << path << ": " << error.message();
    EXPECT_LE(size, kBudget) << path << " is " << size << " bytes, over its budget of " << kBudget << " bytes";
}

}  // namespace

int main(int argc, char** argv) {
    // InitGoogleTest removes the gtest options it knows from argv, so only the program name and
    // the build root may remain.
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s [gtest options] <build-root>\n"
                     "  <build-root> is the folder holding the win32 and win64 build trees\n"
                     "  (win32/sfx/zipstub.exe, win64/sfx/zipstub.exe and win64/uninstall/uninstall.exe)\n",
                     argc > 0 ? argv[0] : "pe_check");
        // Exit code 2 for a usage error, kept apart from the test results RUN_ALL_TESTS returns.
        return 2;
    }
    g_build_root = argv[1];
    return RUN_ALL_TESTS();
}
