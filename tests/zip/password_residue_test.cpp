// The password of an encrypted archive must not outlive its use in memory
// the program gives back: every heap block freed while an encrypted entry is
// extracted is searched for the password, in its narrow and UTF-16 forms.
// This binary replaces the global allocation functions, so it stands alone.
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/memory.h"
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
  if (raw == nullptr) zvx::OutOfMemory();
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

using PasswordResidueTest = EngineTest;

TEST_F(PasswordResidueTest, NoFreedBlockHoldsThePassword) {
  const std::string data(5000, 'x');
  const WideString module = WriteModule(TraditionalZip("secret.txt", data, kPassword));
  const WideString dest = JoinPath(root_, u"out");
  ASSERT_EQ(MakeFolder(dest, false, 0), kMakeFolderCreated);
  ASSERT_TRUE(ChangeDirectory(dest));
  PasswordUi ui;
  ErrorHandler().SetOutput(&ui);
  for (const char* c = kPassword; *c != 0; ++c) ui.given += char16_t(*c);
  ExtractionOptions options;
  options.name_masks.Add(u"*");
  options.archive_name = module;
  g_watching = true;
  ExtractArchive(options, ui);
  g_watching = false;
  ChangeDirectory(start_);
  ErrorHandler().SetOutput(&ui_);
  EXPECT_EQ(ui.asked_for_password, 1);
  EXPECT_EQ(ReadFileBytes(Out(u"secret.txt")), data);  // the password was used
  EXPECT_FALSE(g_found) << "a freed block still held the password";
}

}  // namespace
}  // namespace test
}  // namespace zvx
