/*
 * Reads a PE image's resource tree into a flat list of resources, and writes such a list back as a
 * newly laid-out resource section. ReadResources parses the headers and builds the section table.
 * It then finds the section that holds the resource directory and walks its three-level tree
 * (type, name, language) with TreeReader, checking every offset against the directory's bytes.
 * ReplaceResources requires the directory to start its section and only a ".reloc" section to
 * follow it; TreeWriter lays out the new tree at that section's RVA, the image is cut at the
 * section, the tree is appended, later sections are moved behind it, and sizes and the checksum
 * are rewritten. The checksum helpers fold 16-bit sums, over an image in memory or over a file
 * read in blocks.
 */
#include "tools/mksfx/pe_resources.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <tuple>

namespace zvx::pe {

namespace {

// Indexes into the optional header's data directory array; each entry is 8 bytes, an RVA followed
// by a size.
constexpr std::size_t kResourceDirectory = 2;
constexpr std::size_t kCertificateDirectory = 4;
constexpr std::size_t kRelocationDirectory = 5;
constexpr std::size_t kSectionHeaderSize = 40;
// Bounds that keep a hostile tree (shared subdirectories) from multiplying.
constexpr std::size_t kMaxResources = 65536;
// 256 MiB, the limit on the summed length of all resources read, checked as each leaf is added.
constexpr std::uint64_t kMaxResourceBytes = 256ull << 20;
constexpr std::uint32_t kInitializedData = 0x40;

// Little-endian reads and writes with no bounds checks, so callers check first. Example: bytes
// 0x34 0x12 give 0x1234.
std::uint32_t Get16(const Bytes& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8;
}
std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
void Set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char((v >> 8) & 0xFF);
}
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}
// The subtraction runs only once at is known to be within the size, so at + n can never overflow
// the test.
bool Fits(const Bytes& b, std::uint64_t at, std::uint64_t n) { return at <= b.size() && n <= b.size() - at; }
// Rounds up to a multiple of to, which must be nonzero; for example AlignUp(13, 8) gives 16.
std::uint64_t AlignUp(std::uint64_t n, std::uint64_t to) { return (n + to - 1) / to * to; }

struct Section {
  std::size_t header = 0;
  std::string name;
  std::uint32_t virtual_size = 0, virtual_address = 0, raw_size = 0, raw_pointer = 0, characteristics = 0;
};

// Reads section headers at 40-byte strides; ParseHeaders has already checked that the whole table
// fits, so these reads need no checks. Names are cut at their first NUL, or kept at 8 characters.
std::vector<Section> ReadSections(const Bytes& image, const Headers& h) {
  std::vector<Section> out;
  for (std::uint16_t i = 0; i < h.section_count; ++i) {
    Section s;
    s.header = h.sections + i * kSectionHeaderSize;
    s.name = image.substr(s.header, 8);
    s.name.resize(std::min(s.name.find('\0'), s.name.size()));
    s.virtual_size = Get32(image, s.header + 8);
    s.virtual_address = Get32(image, s.header + 12);
    s.raw_size = Get32(image, s.header + 16);
    s.raw_pointer = Get32(image, s.header + 20);
    s.characteristics = Get32(image, s.header + 36);
    out.push_back(s);
  }
  return out;
}

// The file offset of an RVA range that lies in one section's file bytes.
bool MapRange(const std::vector<Section>& sections, std::uint32_t rva, std::uint32_t size, const Bytes& image,
              std::size_t& offset) {
  for (const Section& s : sections) {
    // Only the part present both in memory and in the file is used: the smaller of the virtual and
    // raw sizes, or the raw size when the virtual size is 0. The whole range must lie inside it
    // before its file bytes are checked.
    const std::uint32_t mapped = std::min(s.virtual_size ? s.virtual_size : s.raw_size, s.raw_size);
    if (rva >= s.virtual_address && rva - s.virtual_address <= mapped && size <= mapped - (rva - s.virtual_address)) {
      const std::uint64_t at = std::uint64_t(s.raw_pointer) + (rva - s.virtual_address);
      if (!Fits(image, at, size)) return false;
      offset = std::size_t(at);
      return true;
    }
  }
  return false;
}

// Walks the tree depth-first and appends one Resource per leaf to out. base and size bound every
// directory, name and data-entry offset, which are relative to the directory's start.
struct TreeReader {
  const Bytes& image;
  const std::vector<Section>& sections;
  std::size_t base = 0, size = 0;  // the resource directory's bytes in the file
  std::vector<Resource>& out;
  std::uint64_t total_bytes = 0;
  std::string error;

  bool Fail(const std::string& what) {
    error = "resource directory: " + what;
    return false;
  }

  // A key with the high bit clear is a numeric id; with it set, the low 31 bits give the offset of
  // a length-prefixed UTF-16 name. Example: 0x80000010 names the string at directory offset 0x10.
  bool ReadKey(std::uint32_t raw, ResourceKey& key) {
    if ((raw & 0x80000000u) == 0) {
      if (raw > 0xFFFF) return Fail("an id above 65535");
      key = ResourceKey::Id(std::uint16_t(raw));
      return true;
    }
    const std::size_t at = raw & 0x7FFFFFFFu;
    if (at > size || size - at < 2) return Fail("a name outside the section");
    const std::size_t units = Get16(image, base + at);
    // A name needs 2 bytes per unit after its length. Empty names are refused because an empty
    // name marks a numeric key.
    if (units == 0 || (size - at - 2) / 2 < units) return Fail("a name outside the section or empty");
    key = ResourceKey{};
    for (std::size_t i = 0; i < units; ++i) key.name.push_back(char16_t(Get16(image, base + at + 2 + 2 * i)));
    return true;
  }

  // level 0: types, 1: names, 2: languages.
  bool ReadDirectory(std::size_t at, int level, Resource& current) {
    if (at > size || size - at < 16) return Fail("a directory outside the section");
    // Named entries and id entries are counted separately in the header; their sum is the number
    // of 8-byte entries after the 16-byte header.
    const std::size_t count = std::size_t(Get16(image, base + at + 12)) + Get16(image, base + at + 14);
    if ((size - at - 16) / 8 < count) return Fail("a directory's entries outside the section");
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t entry = base + at + 16 + 8 * i;
      const std::uint32_t key = Get32(image, entry), target = Get32(image, entry + 4);
      ResourceKey k;
      if (!ReadKey(key, k)) return false;
      const bool subdirectory = (target & 0x80000000u) != 0;
      if (level == 0) current.type = k;
      if (level == 1) current.name = k;
      if (level == 2) {
        if (k.IsName()) return Fail("a language given by name");
        current.language = k.id;
      }
      // Levels 0 and 1 must point to subdirectories and level 2 to data entries, which also limits
      // the recursion to three levels.
      if (subdirectory != (level < 2)) return Fail("the tree is not three levels deep");
      if (subdirectory) {
        if (!ReadDirectory(target & 0x7FFFFFFFu, level + 1, current)) return false;
        continue;
      }
      // A data entry is 16 bytes: data RVA, size, code page, then a reserved word.
      if (target > size || size - target < 16) return Fail("a data entry outside the section");
      const std::uint32_t rva = Get32(image, base + target), length = Get32(image, base + target + 4);
      std::size_t offset = 0;
      if (!MapRange(sections, rva, length, image, offset)) return Fail("a resource's data outside the image");
      // Shared subdirectories can make the same leaves appear many times, so both the count and
      // the summed size are capped.
      if (out.size() >= kMaxResources) return Fail("too many resources");
      total_bytes += length;
      if (total_bytes > kMaxResourceBytes) return Fail("more resource data than the image could hold");
      current.code_page = Get32(image, base + target + 8);
      current.data = image.substr(offset, length);
      out.push_back(current);
    }
    return true;
  }
};

// Finds the section whose memory range holds the resource directory's RVA, with the range taken as
// the larger of the virtual and raw sizes.
bool FindResourceSection(const Bytes& image, const Headers& h, const std::vector<Section>& sections,
                         std::size_t& index, std::string& error) {
  // Directory index 2 exists only if the header lists at least three entries.
  if (h.directory_count <= kResourceDirectory) {
    error = "the image has no resource directory entry";
    return false;
  }
  const std::uint32_t rva = Get32(image, h.directories + 8 * kResourceDirectory);
  if (rva == 0) {
    error = "the image has no resources";
    return false;
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (rva >= s.virtual_address && rva - s.virtual_address < std::max(s.virtual_size, s.raw_size)) {
      index = i;
      return true;
    }
  }
  error = "the resource directory lies in no section";
  return false;
}

// ---- writing a tree ----

struct Tree {
  using Languages = std::map<std::uint16_t, const Resource*>;
  using Names = std::map<ResourceKey, Languages>;
  std::map<ResourceKey, Names> types;
};

// Groups resources by type, name and language in sorted maps, then writes a tree whose directory
// entries follow that order: names before ids, as operator< sorts them.
class TreeWriter {
 public:
  TreeWriter(const std::vector<Resource>& resources, std::uint32_t rva) : rva_(rva) {
    // A second resource with the same three keys overwrites the first pointer, which Duplicate
    // detects because the count shrinks. The pointers point into resources, which must outlive the
    // writer.
    for (const Resource& r : resources) tree_.types[r.type][r.name][r.language] = &r;
  }

  bool Duplicate(const std::vector<Resource>& resources) const {
    std::size_t n = 0;
    for (const auto& t : tree_.types)
      for (const auto& name : t.second) n += name.second.size();
    return n != resources.size();
  }

  // Layout: all directories, then all 16-byte data entries, then the name strings, then the data
  // from an 8-aligned offset. Example: one type, one name and one language give 3 directories of
  // 24 bytes, strings at 72 + 16 = 88, and data at 88.
  Bytes Write() {
    // Directories first (breadth by level), then data entries, names and data.
    std::size_t dirs = DirSize(tree_.types.size());
    std::size_t leaves = 0;
    for (const auto& t : tree_.types) {
      dirs += DirSize(t.second.size());
      for (const auto& n : t.second) {
        dirs += DirSize(n.second.size());
        leaves += n.second.size();
      }
    }
    std::size_t strings_at = dirs + 16 * leaves;
    std::size_t strings = 0;
    for (const auto& t : tree_.types) {
      if (t.first.IsName()) strings += 2 + 2 * t.first.name.size();
      for (const auto& n : t.second)
        if (n.first.IsName()) strings += 2 + 2 * n.first.name.size();
    }
    // out_ is zero-filled up to the data, so the counts in each directory header start at 0 and
    // Entry can increment them.
    data_at_ = std::size_t(AlignUp(strings_at + strings, 8));
    out_.assign(data_at_, '\0');
    strings_ = strings_at;
    dir_next_ = 0;
    entry_next_ = dirs;

    const std::size_t root = Directory(tree_.types.size());
    std::vector<std::size_t> type_dirs;
    std::size_t i = 0;
    // All type-level directories are allocated before any name-level one, so the directories lie
    // level by level.
    for (const auto& t : tree_.types) {
      const std::size_t d = Directory(t.second.size());
      Entry(root, i++, t.first, d, true);
      type_dirs.push_back(d);
    }
    i = 0;
    for (const auto& t : tree_.types) {
      std::size_t j = 0;
      for (const auto& n : t.second) {
        const std::size_t d = Directory(n.second.size());
        Entry(type_dirs[i], j++, n.first, d, true);
        std::size_t k = 0;
        // Language keys are stored as ids; each leaf's data is appended to out_ when its entry is
        // written.
        for (const auto& l : n.second) Entry(d, k++, ResourceKey::Id(l.first), Leaf(*l.second), false);
      }
      ++i;
    }
    return out_;
  }

 private:
  static std::size_t DirSize(std::size_t entries) { return 16 + 8 * entries; }

  // Hands out directory offsets in call order. Their total equals the dirs sum in Write, so they
  // never reach the entry area.
  std::size_t Directory(std::size_t entries) {
    const std::size_t at = dir_next_;
    dir_next_ += DirSize(entries);
    return at;
  }

  // A data RVA is rva_ plus the data's offset in out_, which holds because the tree is placed at
  // the start of the section whose RVA is rva_. Each item is padded to 8 bytes.
  std::size_t Leaf(const Resource& r) {
    const std::size_t entry = entry_next_;
    entry_next_ += 16;
    const std::size_t data = out_.size();
    out_ += r.data;
    out_.append(std::size_t(AlignUp(out_.size(), 8) - out_.size()), '\0');
    Set32(out_, entry, std::uint32_t(rva_ + data));
    Set32(out_, entry + 4, std::uint32_t(r.data.size()));
    Set32(out_, entry + 8, r.code_page);
    return entry;
  }

  // Because the maps visit names before ids, the index order matches the rule that named entries
  // precede id entries.
  void Entry(std::size_t dir, std::size_t index, const ResourceKey& key, std::size_t target, bool subdirectory) {
    // Counts in the header: named entries come first in a directory.
    const std::size_t e = dir + 16 + 8 * index;
    if (key.IsName()) {
      Set16(out_, dir + 12, Get16(out_, dir + 12) + 1);
      // The entry gets the name's offset with the high bit set; the name itself, length then
      // units, is written at strings_, which then advances.
      Set32(out_, e, 0x80000000u | std::uint32_t(strings_));
      Set16(out_, strings_, std::uint32_t(key.name.size()));
      for (std::size_t u = 0; u < key.name.size(); ++u) Set16(out_, strings_ + 2 + 2 * u, key.name[u]);
      strings_ += 2 + 2 * key.name.size();
    } else {
      Set16(out_, dir + 14, Get16(out_, dir + 14) + 1);
      Set32(out_, e, key.id);
    }
    // The high bit marks target as a subdirectory offset rather than a data entry offset.
    Set32(out_, e + 4, std::uint32_t(target) | (subdirectory ? 0x80000000u : 0));
  }

  Tree tree_;
  std::uint32_t rva_;
  Bytes out_;
  std::size_t data_at_ = 0, strings_ = 0, dir_next_ = 0, entry_next_ = 0;
};

}  // namespace

// Widens each byte to one UTF-16 unit, so only ASCII input gives the intended name.
ResourceKey ResourceKey::Name(const std::string& ascii) {
  ResourceKey k;
  for (char c : ascii) k.name.push_back(char16_t(std::uint8_t(c)));
  return k;
}

bool operator==(const ResourceKey& a, const ResourceKey& b) {
  return a.IsName() == b.IsName() && (a.IsName() ? a.name == b.name : a.id == b.id);
}

bool operator<(const ResourceKey& a, const ResourceKey& b) {
  // Any name sorts before any id; names compare unit by unit.
  if (a.IsName() != b.IsName()) return a.IsName();
  return a.IsName() ? a.name < b.name : a.id < b.id;
}

// Checks every later offset against the image before reading it. The magic decides where the
// directory count lies (92 or 108). Both alignments must be powers of two, the file alignment at
// most 64 KiB and no larger than the section alignment; ReplaceResources rounds with both.
bool ParseHeaders(const Bytes& image, Headers& h, std::string& error) {
  if (!Fits(image, 0, 64) || image.compare(0, 2, "MZ") != 0) {
    error = "not a PE image (no MZ header)";
    return false;
  }
  // The DOS header stores the PE header's offset at 0x3C.
  h.pe = Get32(image, 0x3C);
  if (!Fits(image, h.pe, 24) || image.compare(h.pe, 4, std::string("PE\0\0", 4)) != 0) {
    error = "not a PE image (no PE signature)";
    return false;
  }
  h.section_count = std::uint16_t(Get16(image, h.pe + 6));
  const std::size_t optional_size = Get16(image, h.pe + 20);
  h.optional = h.pe + 24;
  if (!Fits(image, h.optional, optional_size) || optional_size < 2) {
    error = "the optional header is cut off";
    return false;
  }
  const std::uint32_t magic = Get16(image, h.optional);
  if (magic != 0x10B && magic != 0x20B) {
    error = "the optional header has an unknown magic";
    return false;
  }
  h.plus = magic == 0x20B;
  const std::size_t count_at = h.plus ? 108 : 92;
  if (optional_size < count_at + 4) {
    error = "the optional header is too short";
    return false;
  }
  h.section_alignment = Get32(image, h.optional + 32);
  h.file_alignment = Get32(image, h.optional + 36);
  h.directory_count = Get32(image, h.optional + count_at);
  h.directories = h.optional + count_at + 4;
  // Each directory entry takes 8 bytes, and the listed count must fit in the optional header's
  // remaining bytes.
  if (h.directory_count > (optional_size - count_at - 4) / 8) {
    error = "the data directories do not fit the optional header";
    return false;
  }
  h.sections = h.optional + optional_size;
  if (!Fits(image, h.sections, std::uint64_t(h.section_count) * kSectionHeaderSize)) {
    error = "the section table is cut off";
    return false;
  }
  const auto power_of_two = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!power_of_two(h.file_alignment) || !power_of_two(h.section_alignment) || h.file_alignment > 0x10000 ||
      h.section_alignment < h.file_alignment) {
    error = "the image has bad section or file alignment";
    return false;
  }
  return true;
}

// The second word of the certificate directory entry is its size, and any nonzero size counts as
// signed. An image whose headers fail to parse gives false.
bool IsSigned(const Bytes& image) {
  Headers h;
  std::string ignored;
  return ParseHeaders(image, h, ignored) && h.directory_count > kCertificateDirectory &&
         Get32(image, h.directories + 8 * kCertificateDirectory + 4) != 0;
}

bool ReadResources(const Bytes& image, std::vector<Resource>& out, std::string& error) {
  out.clear();
  Headers h;
  if (!ParseHeaders(image, h, error)) return false;
  const std::vector<Section> sections = ReadSections(image, h);
  std::size_t index = 0;
  if (!FindResourceSection(image, h, sections, index, error)) return false;
  const Section& s = sections[index];
  const std::uint32_t rva = Get32(image, h.directories + 8 * kResourceDirectory);
  // The directory may start inside its section, so the reader's bytes run from there to the
  // section's raw end.
  const std::uint32_t within = rva - s.virtual_address;
  if (within > s.raw_size || !Fits(image, std::uint64_t(s.raw_pointer) + within, s.raw_size - within)) {
    error = "the resource section's bytes lie outside the file";
    return false;
  }
  // base and size limit TreeReader to the rest of the section's file bytes.
  TreeReader reader{image, sections, s.raw_pointer + within, s.raw_size - within, out, 0, {}};
  Resource current;
  if (!reader.ReadDirectory(0, 0, current)) {
    error = reader.error;
    return false;
  }
  return true;
}

bool ReplaceResources(Bytes& image, const std::vector<Resource>& resources, std::string& error) {
  Headers h;
  if (!ParseHeaders(image, h, error)) return false;
  std::vector<Section> sections = ReadSections(image, h);
  std::size_t index = 0;
  if (!FindResourceSection(image, h, sections, index, error)) return false;
  const Section old = sections[index];
  // The new tree is written at the section's own RVA, so the directory must begin there.
  if (Get32(image, h.directories + 8 * kResourceDirectory) != old.virtual_address) {
    error = "the resource directory does not start its section";
    return false;
  }
  if (IsSigned(image)) {
    error = kSignedModuleError;
    return false;
  }
  // Only a relocation section may follow: nothing points into it but its directory.
  std::uint64_t raw_end = std::uint64_t(old.raw_pointer) + old.raw_size;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    if (i == index) continue;
    const bool after = s.virtual_address > old.virtual_address;
    // For each other section with file bytes, coming later in memory must match coming later in
    // the file; sections without file bytes are exempt.
    if (after != (s.raw_size != 0 && s.raw_pointer > old.raw_pointer) && s.raw_size != 0) {
      error = "the sections' order in the file differs from their order in memory";
      return false;
    }
    if (after && s.name != ".reloc") {
      error = "the section " + s.name + " follows the resources; it cannot be moved";
      return false;
    }
    // raw_end grows to cover the file bytes of the moved sections, so that the overlay copy starts
    // after them.
    if (after) raw_end = std::max(raw_end, std::uint64_t(s.raw_pointer) + s.raw_size);
    if (!Fits(image, s.raw_pointer, s.raw_size)) {
      error = "the section " + s.name + " lies outside the file";
      return false;
    }
  }
  // Any other directory pointing at or after the resource RVA would be stale once the sections
  // behind the resources move.
  for (std::uint32_t d = 0; d < h.directory_count; ++d) {
    if (d == kResourceDirectory || d == kRelocationDirectory || d == kCertificateDirectory) continue;
    const std::uint32_t rva = Get32(image, h.directories + 8 * d);
    if (rva != 0 && rva >= old.virtual_address) {
      error = "a data directory points into the resources or behind them";
      return false;
    }
  }
  if (!Fits(image, old.raw_pointer, old.raw_size)) {
    error = "the resource section lies outside the file";
    return false;
  }

  TreeWriter writer(resources, old.virtual_address);
  // This must run before Write, which keeps only one of any duplicates.
  if (writer.Duplicate(resources)) {
    error = "two resources with the same type, name and language";
    return false;
  }
  const Bytes tree = writer.Write();
  // Example: a 5000-byte tree with a file alignment of 512 takes 5120 raw bytes.
  const std::uint64_t new_raw = AlignUp(tree.size(), h.file_alignment);
  if (new_raw > 0x7FFFFFFFu) {
    error = "the resources are too large";
    return false;
  }

  // Everything before the old section's file bytes, headers included, is kept; the old resources
  // and the later sections are rebuilt.
  Bytes result = image.substr(0, old.raw_pointer);
  result += tree;
  result.append(std::size_t(new_raw - tree.size()), '\0');
  // The section's virtual size becomes the exact tree size and its raw size the aligned size; the
  // directory entry's size matches the tree.
  Set32(result, old.header + 8, std::uint32_t(tree.size()));
  Set32(result, old.header + 16, std::uint32_t(new_raw));
  Set32(result, h.directories + 8 * kResourceDirectory + 4, std::uint32_t(tree.size()));

  // The first later section starts at the next section-aligned address after the new tree.
  std::uint64_t next_va = AlignUp(std::uint64_t(old.virtual_address) + tree.size(), h.section_alignment);
  std::uint64_t image_end = 0;
  // Later sections in memory order, each moved behind the one before.
  std::vector<Section> later;
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (sections[i].virtual_address > old.virtual_address) later.push_back(sections[i]);
  std::sort(later.begin(), later.end(),
            [](const Section& a, const Section& b) { return a.virtual_address < b.virtual_address; });
  for (const Section& s : later) {
    const std::uint32_t moved_va = std::uint32_t(next_va);
    // A section with no file bytes gets a raw pointer of 0.
    const std::uint32_t moved_raw = s.raw_size ? std::uint32_t(result.size()) : 0;
    result += image.substr(s.raw_pointer, s.raw_size);
    Set32(result, s.header + 12, moved_va);
    Set32(result, s.header + 20, moved_raw);
    // If the relocation directory lies in this section, its RVA moves by as much as the section
    // does.
    if (h.directory_count > kRelocationDirectory) {
      const std::size_t dir = h.directories + 8 * kRelocationDirectory;
      const std::uint32_t rva = Get32(image, dir);
      if (rva >= s.virtual_address && rva - s.virtual_address < std::max(s.virtual_size, s.raw_size))
        Set32(result, dir, rva - s.virtual_address + moved_va);
    }
    // Example: moved_va 0x5000, size 0x300 and alignment 0x1000 give next_va 0x6000.
    next_va = AlignUp(std::uint64_t(moved_va) + std::max(s.virtual_size, s.raw_size), h.section_alignment);
  }
  image_end = next_va;
  // Data after the last section (an overlay) stays after it.
  if (raw_end < image.size()) result += image.substr(std::size_t(raw_end));

  // Sections before the resources keep their addresses, so image_end also covers each one's
  // aligned end.
  for (const Section& s : sections) {
    if (s.virtual_address < old.virtual_address)
      image_end = std::max(image_end,
                           AlignUp(std::uint64_t(s.virtual_address) + std::max(s.virtual_size, s.raw_size),
                                   h.section_alignment));
  }
  // image_end, the aligned end of the highest section in memory, is written at optional header
  // offset 56.
  Set32(result, h.optional + 56, std::uint32_t(image_end));
  // When the old section counted as initialized data, that header total changes by the change in
  // raw size: the old raw size out, the new one in.
  if (old.characteristics & kInitializedData) {
    const std::uint32_t initialized = Get32(image, h.optional + 8);
    Set32(result, h.optional + 8, std::uint32_t(initialized - old.raw_size + new_raw));
  }
  // The field is zeroed first. ImageChecksum skips it anyway, so the sum does not depend on the
  // old value.
  Set32(result, h.ChecksumField(), 0);
  Set32(result, h.ChecksumField(), ImageChecksum(result, h.ChecksumField()));
  image.swap(result);
  return true;
}

namespace {

// Adds the 16-bit words of bytes that start at file offset `at` (even).
std::uint64_t AddWords(std::uint64_t sum, const char* bytes, std::size_t n, std::uint64_t at,
                       std::size_t checksum_field) {
  // n can be odd only for the final block, whose trailing byte counts as a word with a zero high
  // byte. Words in the 4-byte checksum field are skipped, so the field counts as zero. Carries are
  // folded after each add.
  for (std::size_t i = 0; i < n; i += 2) {
    if (at + i >= checksum_field && at + i < checksum_field + 4) continue;
    std::uint32_t word = std::uint8_t(bytes[i]);
    if (i + 1 < n) word |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum;
}

// A last fold, then the file length is added. Example: sum 0x10003 folds to 0x0004.
std::uint32_t FinishChecksum(std::uint64_t sum, std::uint64_t length) {
  sum = (sum & 0xFFFF) + (sum >> 16);
  return std::uint32_t(sum + length);
}

}  // namespace

std::uint32_t ImageChecksum(const Bytes& image, std::size_t checksum_field) {
  return FinishChecksum(AddWords(0, image.data(), image.size(), 0, checksum_field), image.size());
}

// Streams the file in 1 MiB blocks, so the whole file never has to be in memory, then writes the
// four checksum bytes in place, little-endian.
bool UpdateFileChecksum(const std::filesystem::path& path, std::size_t checksum_field, std::string& error) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> buffer(1 << 20);  // even: only the last block can end on an odd byte
  std::uint64_t sum = 0, at = 0;
  // The last read may come up short and end the loop, but its gcount bytes are still summed.
  while (file) {
    file.read(buffer.data(), std::streamsize(buffer.size()));
    const auto n = std::size_t(file.gcount());
    sum = AddWords(sum, buffer.data(), n, at, checksum_field);
    at += n;
  }
  // A file that ends before the end of the checksum field has no field to write.
  if (file.bad() || at < checksum_field + 4) {
    error = "cannot read " + path.u8string() + " for its checksum";
    return false;
  }
  // clear resets the end-of-file state left by the last read; without it, seekp and write would
  // fail.
  file.clear();
  const std::uint32_t checksum = FinishChecksum(sum, at);
  const char field[4] = {char(checksum & 0xFF), char((checksum >> 8) & 0xFF), char((checksum >> 16) & 0xFF),
                         char(checksum >> 24)};
  file.seekp(std::streamoff(checksum_field));
  file.write(field, 4);
  file.close();
  // close flushes, so a failed write shows in the stream state tested here.
  if (!file) {
    error = "cannot write the checksum of " + path.u8string();
    return false;
  }
  return true;
}

}  // namespace zvx::pe
