// The password of an encrypted archive must not outlive its use in memory
// the program gives back: every heap block freed while an encrypted entry is
// extracted is searched for the password, in its narrow and UTF-16 forms.
// This binary replaces the global allocation functions, so it stands alone.
#include <cstdlib>
#include <cstring>
#include <new>

#include "tests/zip/engine_fixture.h"
#include "tests/zip/zip_writer.h"

namespace {

// Long enough that no string keeps it in its own small buffer.
constexpr char kPassword[] = "residue-Password-0123456789";

bool g_watching = false;
bool g_found = false;

bool Contains(const unsigned char* block, std::size_t size, const void* what, std::size_t what_size) {
  for (std::size_t i = 0; i + what_size <= size; ++i) {
    if (std::memcmp(block + i, what, what_size) == 0) return true;
  }
  return false;
}

void Inspect(const unsigned char* block, std::size_t size) {
  if (!g_watching || g_found) return;
  const std::size_t n = sizeof kPassword - 1;
  unsigned char wide[2 * (sizeof kPassword - 1)];
  for (std::size_t i = 0; i < n; ++i) {
    wide[2 * i] = static_cast<unsigned char>(kPassword[i]);
    wide[2 * i + 1] = 0;
  }
  if (Contains(block, size, kPassword, n) || Contains(block, size, wide, sizeof wide)) g_found = true;
}

// Each block carries its size in front, so that a freed block can be searched.
constexpr std::size_t kHeader = 16;

}  // namespace

void* operator new(std::size_t size) {
  auto* raw = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (raw == nullptr) throw std::bad_alloc();
  std::memcpy(raw, &size, sizeof size);
  return raw + kHeader;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(p) - kHeader;
  std::size_t size;
  std::memcpy(&size, raw, sizeof size);
  Inspect(static_cast<unsigned char*>(p), size);
  std::free(raw);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace zvx {
namespace test {
namespace {

class PasswordUi : public RecordingUi {
 public:
  bool AskPassword(const WideString&, WideString& password) override {
    ++asked_for_password;
    password = given;
    return true;
  }
  WideString given;
  int asked_for_password = 0;
};

// One stored entry under the traditional cipher.
std::string TraditionalZip(const std::string& name, const std::string& data, const std::string& password) {
  const std::uint32_t* table = Crc32Table();
  std::uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
  auto update = [&](std::uint8_t plain) {
    keys[0] = (keys[0] >> 8) ^ table[(keys[0] ^ plain) & 0xFF];
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = (keys[2] >> 8) ^ table[(keys[2] ^ (keys[1] >> 24)) & 0xFF];
  };
  for (char c : password) update(std::uint8_t(c));
  const std::uint32_t crc = ~Crc32Update(0xFFFFFFFFu, data.data(), data.size());
  std::string plain = "0123456789A" + std::string(1, char(crc >> 24)) + data;
  std::string stored;
  for (char c : plain) {
    const std::uint32_t t = (keys[2] | 2u) & 0xFFFFu;
    stored += char(std::uint8_t(c) ^ std::uint8_t((t * (t ^ 1u)) >> 8));
    update(std::uint8_t(c));
  }
  const std::string common = L16(20) + L16(1) + L16(0) + L16(0x6000) + L16(0x5A21) + L32(crc) +
                             L32(std::uint32_t(stored.size())) + L32(std::uint32_t(data.size())) +
                             L16(unsigned(name.size())) + L16(0);
  const std::string local = "PK\x03\x04" + common + name + stored;
  const std::string central = "PK\x01\x02" + L16(20) + common + L16(0) + L16(0) + L16(0) + L32(0x20) + L32(0) + name;
  return local + central + "PK\x05\x06" + L16(0) + L16(0) + L16(1) + L16(1) + L32(std::uint32_t(central.size())) +
         L32(std::uint32_t(local.size())) + L16(0);
}

using PasswordResidueTest = EngineTest;

TEST_F(PasswordResidueTest, NoFreedBlockHoldsThePassword) {
  const std::string data(5000, 'x');
  const WideString module = WriteModule(TraditionalZip("secret.txt", data, kPassword));
  const WideString dest = JoinPath(root_, u"out");
  ASSERT_EQ(MakeFolder(dest, false, 0), MakeFolderCreated);
  ASSERT_TRUE(ChangeDirectory(dest));
  PasswordUi ui;
  SfxMessageOutput output(ui);
  ErrorHandler().SetOutput(&output);
  for (const char* c = kPassword; *c != 0; ++c) ui.given += char16_t(*c);
  ExtractionOptions options;
  options.name_masks.Add(u"*");
  options.archive_name = module;
  g_watching = true;
  ExtractArchive(options, ui);
  g_watching = false;
  ChangeDirectory(start_);
  ErrorHandler().SetOutput(&output_);
  EXPECT_EQ(ui.asked_for_password, 1);
  EXPECT_EQ(ReadFileBytes(Out(u"secret.txt")), data);  // the password was used
  EXPECT_FALSE(g_found) << "a freed block still held the password";
}

}  // namespace
}  // namespace test
}  // namespace zvx
