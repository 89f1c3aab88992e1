// The module's resources rewritten, and the author's icon and pictures read,
// on small images built here byte by byte.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/mksfx/module_branding.h"
#include "tools/mksfx/pe_resources.h"
#include "tools/mksfx/picture_files.h"

namespace {

using Bytes = std::string;
using zvx::pe::Resource;
using zvx::pe::ResourceKey;

// Reads a little-endian 16-bit value. std::string::at throws std::out_of_range past the end, so a
// bad offset fails the test loudly instead of reading garbage. The result is 32 bits wide so Get32
// can shift it left by 16 without overflow.
std::uint32_t Get16(const Bytes& b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b.at(at))) | std::uint32_t(std::uint8_t(b.at(at + 1))) << 8;
}
// Combines two little-endian halves: the low half at `at` and the high half at `at + 2`.
std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | Get16(b, at + 2) << 16; }
// Writes the low byte first. Bits of v above the 16th are dropped, which Set32 relies on when it
// passes v >> 16.
void Set16(Bytes& b, std::size_t at, std::uint32_t v) {
  b.at(at) = char(v & 0xFF);
  b.at(at + 1) = char((v >> 8) & 0xFF);
}
void Set32(Bytes& b, std::size_t at, std::uint32_t v) {
  Set16(b, at, v & 0xFFFF);
  Set16(b, at + 2, v >> 16);
}
// Appends v big-endian, the byte order PNG uses for chunk lengths and CRCs; for example, 13
// becomes 00 00 00 0D.
void Put32Big(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(char((v >> s) & 0xFF));
}

// A PE32 image: headers (0x400), .text at 0x1000, .rsrc at 0x2000 with one
// icon resource (type 3, id 1, language 0x409, "abc") made by hand, .reloc
// at 0x3000, and 8 bytes of overlay.
constexpr std::size_t kPe = 0x80, kOptional = kPe + 24, kDirectories = kOptional + 96, kSections = kDirectories + 128;
// Appended after the last section's raw data; the tests check that it is still the file's tail
// after a rewrite.
const Bytes kOverlay = "OVERLAY!";

// Builds a 40-byte PE section header: the name in bytes 0..7 (not null-terminated when it is 8
// long), then virtual size at 8, virtual address at 12, raw size at 16, raw offset at 20 and
// characteristics at 36.
Bytes SectionHeader(const char* name, std::uint32_t vsize, std::uint32_t va, std::uint32_t raw_size,
                    std::uint32_t raw_at, std::uint32_t flags) {
  Bytes h(40, '\0');
  for (int i = 0; name[i] && i < 8; ++i) h[std::size_t(i)] = name[i];
  Set32(h, 8, vsize);
  Set32(h, 12, va);
  Set32(h, 16, raw_size);
  Set32(h, 20, raw_at);
  Set32(h, 36, flags);
  return h;
}

// The 0xA00 bytes are 0x400 of headers plus three sections of 0x200 raw bytes each, at file
// offsets 0x400, 0x600 and 0x800. The overlay comes after them. last_section names the third
// section.
Bytes SmallImage(const char* last_section = ".reloc") {
  Bytes image(0xA00, '\0');
  image[0] = 'M', image[1] = 'Z';
  // The offset at 0x3C points to the PE signature at 0x80. After it come machine 0x14C, three
  // sections and an optional-header size of 96 fixed bytes plus 16 directories of 8 bytes.
  Set32(image, 0x3C, kPe);
  image.replace(kPe, 4, Bytes("PE\0\0", 4));
  Set16(image, kPe + 4, 0x14C);
  Set16(image, kPe + 6, 3);
  Set16(image, kPe + 20, 96 + 128);
  Set16(image, kOptional, 0x10B);
  Set32(image, kOptional + 8, 0x400);  // initialized data: .rsrc and .reloc
  // Section alignment 0x1000 is at +32 and file alignment 0x200 at +36. SizeOfImage 0x4000 at +56
  // is the end of the last section's page at 0x3000. SizeOfHeaders is at +60, and the 16
  // directories count is at +92.
  Set32(image, kOptional + 32, 0x1000);
  Set32(image, kOptional + 36, 0x200);
  Set32(image, kOptional + 56, 0x4000);
  Set32(image, kOptional + 60, 0x400);
  Set32(image, kOptional + 92, 16);
  // Directory 2 (resources) covers 0x5B bytes at 0x2000: a 0x58-byte tree plus the 3 data bytes.
  // Directory 5 (base relocations) covers the last section's 0x10 bytes.
  Set32(image, kDirectories + 8 * 2, 0x2000);
  Set32(image, kDirectories + 8 * 2 + 4, 0x5B);
  Set32(image, kDirectories + 8 * 5, 0x3000);
  Set32(image, kDirectories + 8 * 5 + 4, 0x10);
  image.replace(kSections, 40, SectionHeader(".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020));
  image.replace(kSections + 40, 40, SectionHeader(".rsrc", 0x5B, 0x2000, 0x200, 0x600, 0x40000040));
  image.replace(kSections + 80, 40, SectionHeader(last_section, 0x10, 0x3000, 0x200, 0x800, 0x42000040));
  // Fills .text and the last section with distinct patterns, so the tests can show that these
  // bytes move or stay unchanged.
  for (std::size_t i = 0; i < 0x100; ++i) image[0x400 + i] = char(i * 7 + 1);
  for (std::size_t i = 0; i < 0x10; ++i) image[0x800 + i] = char(0xA0 + i);
  // root -> type 3 -> name 1 -> language 0x409 -> data entry -> "abc"
  const std::size_t r = 0x600;
  // Each directory is a 16-byte header, whose count of id entries sits at offset 14, followed by
  // 8-byte entries: the id at +0 and the offset at +4. A set high bit (0x80000000) marks a
  // subdirectory offset from the section start. Here the root is at 0, the type directory at 0x18,
  // the name directory at 0x30, and the language entry points at the data entry at 0x48.
  Set16(image, r + 14, 1);
  Set32(image, r + 16, 3);
  Set32(image, r + 20, 0x80000018);
  Set16(image, r + 0x18 + 14, 1);
  Set32(image, r + 0x18 + 16, 1);
  Set32(image, r + 0x18 + 20, 0x80000030);
  Set16(image, r + 0x30 + 14, 1);
  Set32(image, r + 0x30 + 16, 0x409);
  Set32(image, r + 0x30 + 20, 0x48);
  // The data entry holds the data's RVA, 0x2000 + 0x58, and its size, 3. So "abc" sits at section
  // offset 0x58, which is file offset 0x658.
  Set32(image, r + 0x48, 0x2058);
  Set32(image, r + 0x48 + 4, 3);
  image.replace(r + 0x58, 3, "abc");
  return image + kOverlay;
}

Resource Make(ResourceKey type, ResourceKey name, std::uint16_t language, Bytes data) {
  Resource r;
  r.type = std::move(type);
  r.name = std::move(name);
  r.language = language;
  r.data = std::move(data);
  return r;
}

// Uses EXPECT rather than ASSERT because ASSERT cannot return from a function returning a value.
// On failure the test goes on with whatever `out` holds.
std::vector<Resource> Read(const Bytes& image) {
  std::vector<Resource> out;
  std::string error;
  EXPECT_TRUE(zvx::pe::ReadResources(image, out, error)) << error;
  return out;
}

// Returns the first resource, in read order, with this type and numeric name id, whatever its
// language. Named resources are skipped, and nullptr means no match.
const Resource* Find(const std::vector<Resource>& all, const ResourceKey& type, std::uint16_t id) {
  for (const Resource& r : all)
    if (r.type == type && !r.name.IsName() && r.name.id == id) return &r;
  return nullptr;
}

TEST(PeResources, ReadsAHandMadeTree) {
  const std::vector<Resource> all = Read(SmallImage());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, ResourceKey::Id(3));
  EXPECT_EQ(all[0].name, ResourceKey::Id(1));
  EXPECT_EQ(all[0].language, 0x409);
  EXPECT_EQ(all[0].data, "abc");
}

// The 5000-byte icon cannot fit in the 0x200 raw bytes of .rsrc, so the rewrite must grow that
// section and push the relocation section behind it.
TEST(PeResources, RewriteMovesTheRelocationsAndKeepsEverythingElse) {
  const Bytes before = SmallImage();
  Bytes after = before;
  std::vector<Resource> wanted = {
      Make(ResourceKey::Id(3), ResourceKey::Id(1), 0x409, Bytes(5000, 'x')),
      Make(ResourceKey::Name("PNG"), ResourceKey::Id(101), 0x409, "png bytes"),
      Make(ResourceKey::Id(2), ResourceKey::Name("SIDE"), 0, "bitmap"),
      Make(ResourceKey::Id(3), ResourceKey::Id(1), 0x407, "german"),
  };
  std::string error;
  ASSERT_TRUE(zvx::pe::ReplaceResources(after, wanted, error)) << error;

  // The new virtual size of .rsrc is read back as `tree`. It must exceed 5000 because the 5000
  // bytes of data lie inside it.
  const std::uint32_t tree = Get32(after, kSections + 40 + 8);
  EXPECT_GT(tree, 5000u);
  // Rounds `tree` up to the file alignment, and the relocation RVA up to the section alignment.
  // For example, a tree of 5200 gives raw = 0x1600 and reloc_va = 0x2000 + 0x2000 = 0x4000.
  const std::uint32_t raw = (tree + 0x1FF) / 0x200 * 0x200;
  const std::uint32_t reloc_va = 0x2000 + (tree + 0xFFF) / 0x1000 * 0x1000;
  EXPECT_EQ(Get32(after, kSections + 40 + 16), raw);
  EXPECT_EQ(Get32(after, kSections + 40 + 12), 0x2000u);
  EXPECT_EQ(Get32(after, kDirectories + 8 * 2), 0x2000u);
  EXPECT_EQ(Get32(after, kDirectories + 8 * 2 + 4), tree);
  EXPECT_EQ(Get32(after, kSections + 80 + 12), reloc_va);
  // The relocation section's raw data must follow straight after the grown .rsrc raw data and keep
  // its 0x200 bytes. Its directory size stays 0x10.
  EXPECT_EQ(Get32(after, kSections + 80 + 20), 0x600 + raw);
  EXPECT_EQ(Get32(after, kDirectories + 8 * 5), reloc_va);
  EXPECT_EQ(Get32(after, kDirectories + 8 * 5 + 4), 0x10u);
  EXPECT_EQ(after.substr(0x600 + raw, 0x200), before.substr(0x800, 0x200));
  // SizeOfImage must end one page after the relocations. Initialized data at +8 must be .rsrc's
  // raw size plus the relocations' 0x200.
  EXPECT_EQ(Get32(after, kOptional + 56), reloc_va + 0x1000);
  EXPECT_EQ(Get32(after, kOptional + 8), 0x200 + raw);
  // The file must hold the headers, .text, the new .rsrc, the relocations and the overlay, with
  // nothing between them.
  EXPECT_EQ(after.size(), 0x600 + raw + 0x200 + kOverlay.size());
  EXPECT_EQ(after.substr(after.size() - kOverlay.size()), kOverlay);
  EXPECT_EQ(after.substr(0x400, 0x200), before.substr(0x400, 0x200)) << ".text changed";
  // The checksum field at +64 must be set, and it must equal ImageChecksum of the rewritten image
  // taken with that field excluded.
  const std::uint32_t checksum = Get32(after, kOptional + 64);
  EXPECT_NE(checksum, 0u);
  EXPECT_EQ(checksum, zvx::pe::ImageChecksum(after, kOptional + 64));
  // Every header byte but the fields above is as it was.
  Bytes masked_before = before.substr(0, 0x400), masked_after = after.substr(0, 0x400);
  // Zeroes, in both copies, the fields the rewrite is expected to change: initialized data size,
  // SizeOfImage, checksum, resource directory size, relocation directory RVA, .rsrc virtual and
  // raw sizes, and the last section's RVA and raw offset. The .rsrc RVA and raw offset are not
  // among them, so they must stay the same.
  for (std::size_t field : {kOptional + 8, kOptional + 56, kOptional + 64, kDirectories + 16 + 4, kDirectories + 40,
                            kSections + 40 + 8, kSections + 40 + 16, kSections + 80 + 12, kSections + 80 + 20}) {
    Set32(masked_before, field, 0);
    Set32(masked_after, field, 0);
  }
  EXPECT_EQ(masked_after, masked_before);

  // What was written reads back, in directory order: names before ids.
  const std::vector<Resource> all = Read(after);
  // Read order puts the named type "PNG" before numeric types 2 and 3. Within icon 1, language
  // 0x407 comes before 0x409.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].type, ResourceKey::Name("PNG"));
  EXPECT_EQ(all[0].data, "png bytes");
  EXPECT_EQ(all[1].type, ResourceKey::Id(2));
  EXPECT_EQ(all[1].name, ResourceKey::Name("SIDE"));
  EXPECT_EQ(all[2].language, 0x407);
  EXPECT_EQ(all[2].data, "german");
  EXPECT_EQ(all[3].language, 0x409);
  EXPECT_EQ(all[3].data, Bytes(5000, 'x'));
  // Data entries point at 8-byte aligned data inside the section.
  const std::size_t png_at = after.find("png bytes", 0x600);
  ASSERT_LT(png_at, 0x600u + tree);
  EXPECT_EQ((png_at - 0x600) % 8, 0u);

  // Writing the same resources twice gives the same bytes.
  Bytes again = before;
  // Rewriting from the original bytes must give exactly the same result, so the output depends
  // only on the input image and the resource list.
  ASSERT_TRUE(zvx::pe::ReplaceResources(again, wanted, error)) << error;
  EXPECT_EQ(again, after);
}

// Grows .rsrc with 9000 bytes, then rewrites it down to one byte. The relocations must return to
// RVA 0x3000 and file offset 0x800, and the file to its first size, so the layout is recomputed
// from the content and not only ever enlarged.
TEST(PeResources, ShrinkingTheResourcesMovesTheRelocationsBack) {
  Bytes grown = SmallImage();
  std::string error;
  ASSERT_TRUE(zvx::pe::ReplaceResources(
      grown, {Make(ResourceKey::Id(3), ResourceKey::Id(1), 0, Bytes(9000, 'y'))}, error));
  Bytes small = grown;
  ASSERT_TRUE(zvx::pe::ReplaceResources(small, {Make(ResourceKey::Id(3), ResourceKey::Id(1), 0, "z")}, error));
  EXPECT_EQ(Get32(small, kSections + 80 + 12), 0x3000u);
  EXPECT_EQ(Get32(small, kSections + 80 + 20), 0x800u);
  EXPECT_EQ(Get32(small, kOptional + 56), 0x4000u);
  EXPECT_EQ(small.size(), 0xA00 + kOverlay.size());
}

TEST(PeResources, RefusesImagesItCannotRewriteSafely) {
  struct Case {
    const char* what;
    void (*spoil)(Bytes&);
    const char* message;
  };
  // Each case changes one thing in a fresh image. The PE offset is pushed far past the end. The
  // magic becomes 0x107. 17 directories are declared. The section count becomes 0xFFFF. The
  // resource RVA is zeroed. The security directory (index 4) is given a size. The third section is
  // renamed .text. Directory 1 is pointed at 0x2010 inside .rsrc. The data entry's RVA is set to
  // 0x9000. A root entry is sent 0x1000 into a 0x200 section. The language level is pointed back
  // at the root. The root entry is turned into a name at offset 0xFFF.
  const Case cases[] = {
      {"not MZ", [](Bytes& b) { b[0] = 'X'; }, "no MZ header"},
      {"PE offset past the end", [](Bytes& b) { Set32(b, 0x3C, 0x7FFFFFF0); }, "no PE signature"},
      {"unknown magic", [](Bytes& b) { Set16(b, kOptional, 0x107); }, "unknown magic"},
      {"too many directories", [](Bytes& b) { Set32(b, kOptional + 92, 17); }, "data directories"},
      {"section table cut off", [](Bytes& b) { Set16(b, kPe + 6, 0xFFFF); }, "section table"},
      {"no resources", [](Bytes& b) { Set32(b, kDirectories + 16, 0); }, "no resources"},
      {"signed", [](Bytes& b) { Set32(b, kDirectories + 8 * 4 + 4, 0x100); }, "signed"},
      {"a code section after the resources", [](Bytes& b) { b.replace(kSections + 80, 6, ".text\0", 6); },
       "cannot be moved"},
      {"a directory inside the resources", [](Bytes& b) { Set32(b, kDirectories + 8, 0x2010); },
       "points into the resources"},
      {"data outside the image", [](Bytes& b) { Set32(b, 0x600 + 0x48, 0x9000); }, "outside the image"},
      {"a subdirectory outside the section", [](Bytes& b) { Set32(b, 0x600 + 20, 0x80001000); },
       "directory outside"},
      {"a loop back to the root", [](Bytes& b) { Set32(b, 0x600 + 0x30 + 20, 0x80000000); }, "three levels"},
      {"a name outside the section", [](Bytes& b) { Set32(b, 0x600 + 16, 0x80000FFF); }, "name outside"},
  };
  // Both reading and rewriting are tried, and at least one must fail. The expected message may
  // come from either, so the two errors are searched joined together. A refused rewrite must leave
  // the copy unchanged byte for byte.
  for (const Case& c : cases) {
    Bytes image = SmallImage();
    c.spoil(image);
    std::vector<Resource> all;
    std::string read_error, write_error;
    const bool read = zvx::pe::ReadResources(image, all, read_error);
    Bytes copy = image;
    const bool written =
        zvx::pe::ReplaceResources(copy, {Make(ResourceKey::Id(3), ResourceKey::Id(1), 0, "new")}, write_error);
    EXPECT_FALSE(read && written) << c.what;
    EXPECT_NE((read_error + "|" + write_error).find(c.message), std::string::npos)
        << c.what << ": " << read_error << " | " << write_error;
    if (!written) {
      EXPECT_EQ(copy, image) << c.what << ": a refused image was changed";
    }
  }
}

// The second argument is the checksum field's offset. Offset 100 lies past these short inputs, so
// no word is skipped there.
TEST(PeResources, ChecksumMatchesAKnownValue) {
  // 16-bit words 0x0201 and 0x0403, carry-free, plus the length 4;
  // with the field at 0 those words count as 0.
  EXPECT_EQ(zvx::pe::ImageChecksum(Bytes("\x01\x02\x03\x04", 4), 100), 0x0201u + 0x0403u + 4u);
  EXPECT_EQ(zvx::pe::ImageChecksum(Bytes("\x01\x02\x03\x04", 4), 0), 4u);
  // Carries fold back in: 0xFFFF + 0x0002 = 0x0002 after folding.
  EXPECT_EQ(zvx::pe::ImageChecksum(Bytes("\xFF\xFF\x02\x00", 4), 100), 0x0001u + 0x0001u + 4u);
  // An odd last byte counts as a word of its own.
  EXPECT_EQ(zvx::pe::ImageChecksum(Bytes("\x10", 1), 100), 0x10u + 1u);
}

TEST(PeResources, FileChecksumCoversDataAppendedToTheImage) {
  // Longer than one read block and of odd length, with a stale checksum.
  Bytes file = SmallImage();
  // Grows the file to (3 << 19) + 1 = 1572865 bytes. The i >> 9 term keeps the bytes from
  // repeating in a short cycle.
  for (std::size_t i = 0; file.size() < (3u << 19) + 1; ++i) file.push_back(char(i * 31 + (i >> 9)));
  // A stale nonzero value must not leak into the new checksum, because the field is excluded from
  // the sum.
  Set32(file, kOptional + 64, 0x12345678);
  const std::string path = testing::TempDir() + "checksum_test.exe";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(file.data(), std::streamsize(file.size()));
  }
  std::string error;
  // The file's checksum is expected to cover all of its bytes, the appended ones included, and to
  // match ImageChecksum over the whole content.
  ASSERT_TRUE(zvx::pe::UpdateFileChecksum(path, kOptional + 64, error)) << error;
  std::ifstream in(path, std::ios::binary);
  const Bytes after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(after.size(), file.size());
  EXPECT_EQ(Get32(after, kOptional + 64), zvx::pe::ImageChecksum(file, kOptional + 64));
  // Copies the new checksum into the expected bytes, so the comparison proves that every other
  // byte stayed the same.
  Set32(file, kOptional + 64, Get32(after, kOptional + 64));
  EXPECT_EQ(after, file) << "only the checksum field may change";
  std::remove(path.c_str());
}

// ---- PNG ----

Bytes Chunk(const std::string& type, const Bytes& data) {
  // The CRC covers the type and data but not the 4-byte length, hence the + 4 and - 4. crc32(0,
  // Z_NULL, 0) yields zlib's starting CRC value.
  Bytes c;
  Put32Big(c, std::uint32_t(data.size()));
  c += type + data;
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(c.data() + 4), uInt(c.size() - 4));
  Put32Big(c, std::uint32_t(crc));
  return c;
}

// Produces the 13-byte IHDR body: width and height big-endian, bit depth, colour type, and zero
// compression, filter and interlace bytes.
Bytes Header(std::uint32_t w, std::uint32_t h, int depth, int color) {
  Bytes d;
  Put32Big(d, w);
  Put32Big(d, h);
  d += char(depth);
  d += char(color);
  d += Bytes(3, '\0');
  return d;
}

// A real 2x1 RGB picture, red and blue.
Bytes SmallPng() {
  // One scanline: a filter byte of 0 followed by two pixels of three colour bytes each, 7 bytes in
  // all.
  const Bytes raw("\0\xFF\0\0\0\0\xFF", 7);
  // 64 bytes leave ample room for compressing 7 bytes. compress sets n to the real length, and the
  // buffer is cut to that.
  Bytes packed(64, '\0');
  uLongf n = uLongf(packed.size());
  compress(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  packed.resize(n);
  return Bytes("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", Header(2, 1, 8, 2)) + Chunk("IDAT", packed) +
         Chunk("IEND", "");
}

TEST(PngFile, AcceptsAWellFormedPictureAndRefusesBrokenOnes) {
  zvx::pictures::PngInfo info;
  std::string error;
  ASSERT_TRUE(zvx::pictures::CheckPng(SmallPng(), info, error)) << error;
  EXPECT_EQ(info.width, 2u);
  EXPECT_EQ(info.height, 1u);

  const Bytes sig("\x89PNG\r\n\x1A\n", 8);
  const Bytes idat = Chunk("IDAT", "x"), end = Chunk("IEND", "");
  Bytes bad_crc = SmallPng();
  // IEND fills the last 12 bytes and IDAT's CRC the 4 before them, so size - 20 is an IDAT data
  // byte, and the stored CRC no longer matches.
  bad_crc[bad_crc.size() - 20] ^= 1;  // inside the IDAT chunk
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // Most broken files use a one-byte IDAT of "x". The last check shows such a file is accepted
  // when nothing else is wrong, so each case fails only for its own fault. "short header" keeps 12
  // of the 13 IHDR bytes. "chunk longer than the file" cuts a 40-byte IDAT chunk after 30 bytes.
  const Case cases[] = {
      {"no signature", "GIF89a" + SmallPng().substr(6), "no PNG signature"},
      {"empty", "", "no PNG signature"},
      {"changed data byte", bad_crc, "wrong checksum"},
      {"header not first", sig + idat + Chunk("IHDR", Header(2, 1, 8, 2)) + end, "header chunk"},
      {"short header", sig + Chunk("IHDR", Header(2, 1, 8, 2).substr(0, 12)) + idat + end, "header chunk"},
      {"zero width", sig + Chunk("IHDR", Header(0, 1, 8, 2)) + idat + end, "not valid"},
      {"RGB at 4 bits", sig + Chunk("IHDR", Header(2, 1, 4, 2)) + idat + end, "not valid"},
      {"unknown colour type", sig + Chunk("IHDR", Header(2, 1, 8, 5)) + idat + end, "not valid"},
      {"palette picture without palette", sig + Chunk("IHDR", Header(2, 1, 8, 3)) + idat + end, "palette"},
      {"no image data", sig + Chunk("IHDR", Header(2, 1, 8, 2)) + end, "no image data"},
      {"no end chunk", sig + Chunk("IHDR", Header(2, 1, 8, 2)) + idat, "cut off"},
      {"data after the end", SmallPng() + "junk", "after its end chunk"},
      {"chunk longer than the file", sig + Chunk("IHDR", Header(2, 1, 8, 2)) + Chunk("IDAT", Bytes(40, 'd')).substr(0, 30),
       "past the end"},
      {"unknown critical chunk", sig + Chunk("IHDR", Header(2, 1, 8, 2)) + Chunk("ZZZZ", "") + idat + end,
       "critical chunk"},
  };
  // The error is cleared first, so a message left by an earlier case cannot satisfy the search.
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(zvx::pictures::CheckPng(c.file, info, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  // An unknown ancillary chunk (lower-case first letter) is fine.
  EXPECT_TRUE(zvx::pictures::CheckPng(sig + Chunk("IHDR", Header(2, 1, 8, 2)) + Chunk("zzZz", "x") + idat + end,
                                      info, error))
      << error;
}

// ---- icons ----

Bytes DibImage(std::uint32_t size) {
  // Builds a 40-byte bitmap info header with the height doubled for the pixel and mask halves, 1
  // plane and 32 bits per pixel. The 4 bytes per pixel are followed by the mask: 1 bit per pixel
  // in rows padded to 4 bytes, which is 4 bytes per row for sizes up to 32. For size 16 that is
  // 1024 + 64 bytes.
  Bytes d(40, '\0');
  Set32(d, 0, 40);
  Set32(d, 4, size);
  Set32(d, 8, 2 * size);
  Set16(d, 12, 1);
  Set16(d, 14, 32);
  return d + Bytes(size * size * 4 + size * 4, '\x55');
}

// Builds a 6-byte header (reserved 0, type 1, count) and 16-byte entries: width, height, colour
// count, reserved, planes at +4, bits at +6, size at +8 and offset at +12. The images follow in
// order. Each offset is the file's length just before that image is appended.
Bytes IconFile(const std::vector<Bytes>& images) {
  Bytes f(6 + 16 * images.size(), '\0');
  Set16(f, 2, 1);
  Set16(f, 4, std::uint32_t(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::size_t e = 6 + 16 * i;
    // Listed at the image's own size, as icon editors do.
    const bool png = images[i].compare(0, 4, "\x89PNG") == 0;
    // For a PNG, bytes 19 and 23 are the low bytes of the IHDR width and height (signature 8,
    // length 4, type 4, then width at 16..19). For a bitmap, the width's low byte is at 4 and the
    // halved header height gives the height. So a size of 256 is written as 0.
    f[e] = png ? images[i][19] : images[i][4];
    f[e + 1] = png ? images[i][23] : char(Get32(images[i], 8) / 2);
    Set16(f, e + 4, 1);
    Set16(f, e + 6, 32);
    Set32(f, e + 8, std::uint32_t(images[i].size()));
    Set32(f, e + 12, std::uint32_t(f.size()));
    f += images[i];
  }
  return f;
}

TEST(IconFile, ReadsEveryImageAndRefusesBrokenFiles) {
  const Bytes good = IconFile({DibImage(16), SmallPng()});
  std::vector<zvx::pictures::IconImage> images;
  std::string error;
  ASSERT_TRUE(zvx::pictures::ReadIcon(good, images, error)) << error;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 16);
  EXPECT_EQ(images[1].width, 2);
  EXPECT_EQ(images[1].height, 1);
  EXPECT_EQ(images[0].data, DibImage(16));
  EXPECT_EQ(images[1].data, SmallPng());

  // The group keeps the 6-byte header but uses 14-byte entries, each ending in a 16-bit resource
  // id. The ids are numbered up from the given first id, 7 and then 8, and each entry's size at +8
  // is the image's byte count.
  const Bytes group = zvx::pictures::IconGroup(images, 7);
  ASSERT_EQ(group.size(), 6u + 2 * 14);
  EXPECT_EQ(Get16(group, 2), 1u);
  EXPECT_EQ(Get16(group, 4), 2u);
  EXPECT_EQ(std::uint8_t(group[6 + 14]), 2);
  EXPECT_EQ(Get32(group, 6 + 14 + 8), SmallPng().size());
  EXPECT_EQ(Get16(group, 6 + 12), 7u);
  EXPECT_EQ(Get16(group, 6 + 14 + 12), 8u);

  // Moves the first image's offset to 10 bytes before the end, so its data runs past the file.
  Bytes past_end = good;
  Set32(past_end, 6 + 12, std::uint32_t(good.size() - 10));
  Bytes cursor = good;
  Set16(cursor, 2, 2);
  Bytes bad_png = IconFile({SmallPng()});
  bad_png[bad_png.size() - 1] ^= 1;
  // With one entry the image starts at 6 + 16 = 22, so 22 + 14 is the bit count field of its info
  // header.
  Bytes bad_dib = IconFile({DibImage(16)});
  Set16(bad_dib, 22 + 14, 3);  // 3 bits per pixel
  // A valid zlib stream of zero bytes, so a PNG can claim a huge size while its image data stays
  // tiny.
  Bytes empty_stream(16, '\0');
  uLongf packed = uLongf(empty_stream.size());
  compress(reinterpret_cast<Bytef*>(empty_stream.data()), &packed, reinterpret_cast<const Bytef*>(""), 0);
  empty_stream.resize(packed);
  // 60000 is 0xEA60, so IconFile would list it as 0x60 = 96 pixels. The next line rewrites that to
  // 0.
  Bytes huge_png = IconFile({Bytes("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", Header(60000, 60000, 8, 2)) +
                             Chunk("IDAT", empty_stream) + Chunk("IEND", "")});
  huge_png[6] = huge_png[7] = '\0';  // listed as 256x256
  // Claims 16x16 for the 2x1 PNG.
  Bytes listed_wrong = IconFile({SmallPng()});
  listed_wrong[6] = listed_wrong[7] = 16;
  // 0 in the directory means 256.
  const Bytes full_size = IconFile({Bytes("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", Header(256, 256, 8, 6)) +
                                    Chunk("IDAT", empty_stream) + Chunk("IEND", "")});
  // 256 & 0xFF is 0, so the entry holds 0 for this 256x256 RGBA (colour type 6) picture, and the
  // read must accept it.
  ASSERT_EQ(full_size[6], '\0');
  EXPECT_TRUE(zvx::pictures::ReadIcon(full_size, images, error)) << error;
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // "directory cut off" keeps 20 of the 38 header and directory bytes. The 255 case keeps only the
  // 40-byte header. The mask case keeps all 16x16x4 pixel bytes but drops the 64 mask bytes.
  const Case cases[] = {
      {"empty", "", "not an icon"},
      {"a cursor file", cursor, "not an icon"},
      {"no images", IconFile({}), "no images"},
      {"directory cut off", good.substr(0, 20), "cut off"},
      {"image past the end", past_end, "outside the file"},
      {"a PNG image with a wrong checksum", bad_png, "checksum"},
      {"a bitmap image with 3 bits per pixel", bad_dib, "not valid"},
      {"neither PNG nor bitmap", IconFile({Bytes(60, 'q')}), "neither"},
      {"a bitmap header for 255x255 without pixels", IconFile({DibImage(255).substr(0, 40)}), "pixels and mask"},
      {"a bitmap without its mask", IconFile({DibImage(16).substr(0, 40 + 16 * 16 * 4)}), "pixels and mask"},
      {"a 60000x60000 PNG with an empty image stream", huge_png, "at most 256x256"},
      {"a PNG of another size than its directory entry", listed_wrong, "directory says 16x16"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(zvx::pictures::ReadIcon(c.file, images, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// ---- BMP ----

Bytes BmpFile(std::int32_t w, std::int32_t h, int bits, std::uint32_t offset_delta = 0) {
  // Bitmaps of up to 8 bits carry a palette of 2^bits four-byte entries; 8 bits gives 1024 bytes.
  // Rows are padded to 4 bytes. For example, width 93 at 24 bits gives (2232 + 31) / 32 * 4 = 280
  // bytes for 279 bytes of pixels.
  const std::uint32_t colors = bits <= 8 ? (1u << bits) : 0;
  const std::uint32_t stride = (std::uint32_t(w) * std::uint32_t(bits) + 31) / 32 * 4;
  Bytes f(14 + 40 + 4 * colors, '\0');
  f[0] = 'B', f[1] = 'M';
  // The pixel offset normally points right after the palette. offset_delta moves it further to
  // build a broken file.
  Set32(f, 10, std::uint32_t(f.size()) + offset_delta);
  Set32(f, 14, 40);
  Set32(f, 18, std::uint32_t(w));
  Set32(f, 22, std::uint32_t(h));
  Set16(f, 26, 1);
  Set16(f, 28, std::uint32_t(bits));
  return f + Bytes(stride * std::uint32_t(h < 0 ? -h : h), '\x33');
}

TEST(BmpFile, BecomesABitmapResourceWithoutItsFileHeader) {
  Bytes resource;
  std::string error;
  // For a bottom-up picture the resource is the file minus its 14-byte file header, with nothing
  // else changed.
  for (const Bytes& file : {BmpFile(93, 302, 24), BmpFile(7, 2, 1)}) {
    ASSERT_TRUE(zvx::pictures::BitmapResource(file, resource, error)) << error;
    EXPECT_EQ(resource, file.substr(14));
  }
  // A top-down bitmap (negative height) shows black as a dialog's picture:
  // the resource is the same picture bottom-up, its rows in reverse order.
  Bytes top_down = BmpFile(5, -3, 8);
  // Width 5 at 8 bits gives 8-byte rows, so the last 24 bytes are the three rows. They are filled
  // a, b, c top-down and expected back as c, b, a.
  const std::size_t pixels = top_down.size() - 3 * 8;
  for (std::size_t row = 0; row < 3; ++row) top_down.replace(pixels + 8 * row, 8, 8, char('a' + row));
  ASSERT_TRUE(zvx::pictures::BitmapResource(top_down, resource, error)) << error;
  Bytes bottom_up = BmpFile(5, 3, 8);
  for (std::size_t row = 0; row < 3; ++row) bottom_up.replace(pixels + 8 * row, 8, 8, char('c' - row));
  EXPECT_EQ(resource, bottom_up.substr(14));
  // Sets compression, at 14 + 16, to RLE8. The test expects a compressed top-down picture to be
  // refused and not flipped.
  Bytes top_down_rle = BmpFile(4, -4, 8);
  Set32(top_down_rle, 30, 1);  // BI_RLE8
  struct Case {
    const char* what;
    Bytes file;
    const char* message;
  };
  // The 4x4 24-bit picture has 12-byte rows and 48 pixel bytes after its 54 header bytes, so
  // cutting at 70 keeps only 16 of them. An offset_delta of 4 leaves a gap after the 8-bit
  // palette.
  const Case cases[] = {
      {"no BM", "XX" + BmpFile(4, 4, 24).substr(2), "no BM"},
      {"pixels not after the colours", BmpFile(4, 4, 8, 4), "do not follow"},
      {"pixels cut off", BmpFile(4, 4, 24).substr(0, 70), "cut off"},
      {"width 0", BmpFile(0, 4, 24), "not valid"},
      {"5 bits per pixel", BmpFile(4, 4, 5), "not valid"},
      {"compressed top-down", top_down_rle, "top-down"},
  };
  for (const Case& c : cases) {
    error.clear();
    EXPECT_FALSE(zvx::pictures::BitmapResource(c.file, resource, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// ---- the module's looks ----

// The small image with a module's resources: icon group 100 of icons 1 and
// 2, icon 3 of another group 200, and bitmap 101.
Bytes SmallModule() {
  // The two IconGroup calls number their entries from 1 and from 3, so group 100 lists icons 1 and
  // 2 and group 200 lists icon 3. Bitmap 101 and dialog 101 share an id but differ in type.
  Bytes image = SmallImage();
  Bytes group100 = zvx::pictures::IconGroup(
      {zvx::pictures::IconImage{16, 16, 0, 1, 32, "i1"}, zvx::pictures::IconImage{32, 32, 0, 1, 32, "i2"}}, 1);
  Bytes group200 = zvx::pictures::IconGroup({zvx::pictures::IconImage{16, 16, 0, 1, 32, "i3"}}, 3);
  std::string error;
  // EXPECT rather than ASSERT because the function returns a value; on failure the unchanged small
  // image is returned.
  EXPECT_TRUE(zvx::pe::ReplaceResources(
      image,
      {Make(ResourceKey::Id(3), ResourceKey::Id(1), 0x409, "i1"), Make(ResourceKey::Id(3), ResourceKey::Id(2), 0x409, "i2"),
       Make(ResourceKey::Id(3), ResourceKey::Id(3), 0x409, "i3"), Make(ResourceKey::Id(14), ResourceKey::Id(100), 0x409, group100),
       Make(ResourceKey::Id(14), ResourceKey::Id(200), 0x409, group200),
       Make(ResourceKey::Id(2), ResourceKey::Id(101), 0x409, "old bitmap"),
       Make(ResourceKey::Id(5), ResourceKey::Id(101), 0x409, "a dialog")},
      error))
      << error;
  return image;
}

// Group 100 comes first in read order and receives the three images. Icon 3 and group 200 must
// stay as they were, and so must the dialog.
TEST(ModuleBranding, IconReplacesTheFirstGroupAndOnlyItsImages) {
  Bytes module = SmallModule();
  zvx::branding::Request request;
  request.has_icon = true;
  request.icon = IconFile({DibImage(16), DibImage(32), SmallPng()});
  std::string error;
  ASSERT_TRUE(zvx::branding::Apply(module, request, error)) << error;
  const std::vector<Resource> all = Read(module);
  const Resource* group = Find(all, ResourceKey::Id(14), 100);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->language, 0x409);
  ASSERT_EQ(Get16(group->data, 4), 3u);
  // Icon 3 still belongs to group 200: the new images take other ids.
  const Bytes expected_data[] = {DibImage(16), DibImage(32), SmallPng()};
  // Collects the new ids, so one listed twice in the group fails the insert.
  std::set<std::uint16_t> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto id = std::uint16_t(Get16(group->data, 6 + 14 * i + 12));
    EXPECT_NE(id, 3);
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " listed twice";
    const Resource* icon = Find(all, ResourceKey::Id(3), id);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->data, expected_data[i]);
    EXPECT_EQ(Get32(group->data, 6 + 14 * i + 8), expected_data[i].size());
  }
  ASSERT_NE(Find(all, ResourceKey::Id(3), 3), nullptr);
  EXPECT_EQ(Find(all, ResourceKey::Id(3), 3)->data, "i3");
  EXPECT_NE(Find(all, ResourceKey::Id(14), 200), nullptr);
  EXPECT_EQ(Find(all, ResourceKey::Id(5), 101)->data, "a dialog");
  // The 7 resources of SmallModule, with group 100's two images replaced by three, make 8.
  EXPECT_EQ(all.size(), 7u + 1u);
}

TEST(ModuleBranding, PngPictureTakesTheBitmapsPlaceAndBmpReplacesIt) {
  const ResourceKey png = ResourceKey::Name("PNG");
  {
    Bytes module = SmallModule();
    zvx::branding::Request request;
    // The hidpi PNG is 4x2 and has a one-byte IDAT. It is stored as PNG 102 next to PNG 101, both
    // in the 0x409 language of the bitmap they displace.
    request.has_picture = request.has_picture_hidpi = true;
    request.picture = SmallPng();
    request.picture_hidpi =
        Bytes("\x89PNG\r\n\x1A\n", 8) + Chunk("IHDR", Header(4, 2, 8, 2)) + Chunk("IDAT", "x") + Chunk("IEND", "");
    std::string error;
    ASSERT_TRUE(zvx::branding::Apply(module, request, error)) << error;
    const std::vector<Resource> all = Read(module);
    EXPECT_EQ(Find(all, ResourceKey::Id(2), 101), nullptr) << "bitmap 101 would hide the PNG";
    ASSERT_NE(Find(all, png, 101), nullptr);
    EXPECT_EQ(Find(all, png, 101)->data, SmallPng());
    EXPECT_EQ(Find(all, png, 101)->language, 0x409);
    ASSERT_NE(Find(all, png, 102), nullptr);
    EXPECT_EQ(Find(all, png, 102)->data, request.picture_hidpi);
    EXPECT_NE(Find(all, ResourceKey::Id(14), 100), nullptr);
  }
  {
    // A BMP picture replaces bitmap 101 with the file minus its 14-byte header, and no PNG
    // resource is added.
    Bytes module = SmallModule();
    zvx::branding::Request request;
    request.has_picture = true;
    request.picture = BmpFile(93, 302, 24);
    std::string error;
    ASSERT_TRUE(zvx::branding::Apply(module, request, error)) << error;
    const std::vector<Resource> all = Read(module);
    ASSERT_NE(Find(all, ResourceKey::Id(2), 101), nullptr);
    EXPECT_EQ(Find(all, ResourceKey::Id(2), 101)->data, request.picture.substr(14));
    EXPECT_EQ(Find(all, png, 101), nullptr);
  }
}

TEST(ModuleBranding, RefusesUnusableRequestsAndLeavesTheModuleAlone) {
  Bytes broken_png = SmallPng();
  // The signature takes bytes 0..7 and IHDR's length, type and 13 data bytes take 8..28, so byte
  // 30 lies in IHDR's CRC.
  broken_png[30] ^= 1;
  struct Case {
    const char* what;
    zvx::branding::Request request;
    const char* message;
  };
  zvx::branding::Request hidpi_alone, hidpi_with_bmp, not_a_picture, bad_png, bad_icon;
  hidpi_alone.has_picture_hidpi = true, hidpi_alone.picture_hidpi = SmallPng();
  hidpi_with_bmp.has_picture = hidpi_with_bmp.has_picture_hidpi = true;
  hidpi_with_bmp.picture = BmpFile(4, 4, 24), hidpi_with_bmp.picture_hidpi = SmallPng();
  not_a_picture.has_picture = true, not_a_picture.picture = "GIF89a....";
  bad_png.has_picture = true, bad_png.picture = broken_png;
  bad_icon.has_icon = true, bad_icon.icon = "not an icon";
  const Case cases[] = {
      {"hidpi alone", hidpi_alone, "needs --picture"},
      {"hidpi with a BMP", hidpi_with_bmp, "not a BMP"},
      {"a GIF", not_a_picture, "neither a PNG nor a BMP"},
      {"a PNG with a wrong checksum", bad_png, "checksum"},
      {"a broken icon", bad_icon, "icon file cannot be used"},
  };
  // Every case starts from a fresh module and must leave it byte for byte as it was, not only
  // report an error.
  for (const Case& c : cases) {
    Bytes module = SmallModule();
    const Bytes before = module;
    std::string error;
    EXPECT_FALSE(zvx::branding::Apply(module, c.request, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(module, before) << c.what;
  }
}

}  // namespace
