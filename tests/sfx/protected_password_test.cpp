#include "sfx/zip/protected_password.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/error_reporter.h"
#include "common/platform.h"
#include "common/strings.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {
namespace {

// Fills the buffer with 0xAB first so bytes that Get leaves unwritten show up in the result
// instead of passing by chance, and wipes the plain copy before returning.
WideString Read(const ProtectedPassword& p) {
  char16_t buffer[ProtectedPassword::kUnits];
  std::memset(buffer, 0xAB, sizeof buffer);
  p.Get(buffer);
  const WideString text(buffer);
  WipeMemory(buffer, sizeof buffer);
  return text;
}

// Whether n bytes hold the UTF-16LE form of text anywhere.
bool HoldsText(const void* bytes, std::size_t n, const WideString& text) {
  // Each unit goes in low byte then high byte, the UTF-16LE layout that plain password text would
  // have inside the store.
  std::string needle;
  for (char16_t c : text) {
    needle.push_back(char(c & 0xFF));
    needle.push_back(char(c >> 8));
  }
  // Copies the n bytes into a string of that length so that zero bytes inside the store do not end
  // the search early.
  return std::string(static_cast<const char*>(bytes), n).find(needle) != std::string::npos;
}

// The process's memory protection replaced for one test.
class ScopedProtection {
 public:
  // Saves the current pair before installing the new one and the destructor puts it back, so a
  // failing assertion cannot leave later tests on the wrong protection; copying is deleted so that
  // only one object restores the pair.
  explicit ScopedProtection(const MemoryProtection& protection) : saved_(ProcessMemoryProtection()) {
    SetProcessMemoryProtection(protection);
  }
  ~ScopedProtection() { SetProcessMemoryProtection(saved_); }
  ScopedProtection(const ScopedProtection&) = delete;
  ScopedProtection& operator=(const ScopedProtection&) = delete;

 private:
  MemoryProtection saved_;
};

// Stand-ins for the system's functions: each inverts the bytes and counts.
int g_protect_calls = 0;
int g_unprotect_calls = 0;
// Inverting twice gives back the original bytes, so InvertProtect and InvertUnprotect undo each
// other: a round trip returns the plain text while the store holds inverted bytes.
void Invert(void* buffer, std::uint32_t length) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(~bytes[i]);
}
bool InvertProtect(void* buffer, std::uint32_t length, bool) {
  ++g_protect_calls;
  Invert(buffer, length);
  return true;
}
bool InvertUnprotect(void* buffer, std::uint32_t length, bool) {
  ++g_unprotect_calls;
  Invert(buffer, length);
  return true;
}
// Sets last error 5 before failing, so the reported lines can be compared with the system's text
// for that code.
bool FailAccessDenied(void*, std::uint32_t, bool) {
  platform::SetLastError(5);
  return false;
}

TEST(ProtectedPasswordTest, RoundTripCopyAndClear) {
  ProtectedPassword p;
  EXPECT_FALSE(p.IsSet());
  EXPECT_EQ(Read(p), u"");
  p.Set(u"s\u00e9cr\u20act p\u00e4ss");
  EXPECT_TRUE(p.IsSet());
  EXPECT_EQ(Read(p), u"s\u00e9cr\u20act p\u00e4ss");
  EXPECT_EQ(Read(p), u"s\u00e9cr\u20act p\u00e4ss");  // reading leaves the store protected

  // The copy holds its own protected bytes: clearing p afterwards leaves the copy readable with
  // the same text.
  const ProtectedPassword copy = p;
  EXPECT_EQ(Read(copy), u"s\u00e9cr\u20act p\u00e4ss");
  p.Clear();
  EXPECT_FALSE(p.IsSet());
  EXPECT_EQ(Read(p), u"");
  EXPECT_EQ(Read(copy), u"s\u00e9cr\u20act p\u00e4ss");

  p.Set(u"first");
  p.Set(u"");  // an empty text leaves it clear
  EXPECT_FALSE(p.IsSet());
  EXPECT_EQ(Read(p), u"");
}

// Builds 600 units cycling through a to z; only the first 511 come back from the store.
TEST(ProtectedPasswordTest, LongPasswordsKeepTheir511FirstUnits) {
  WideString long_text;
  for (int i = 0; i < 600; ++i) long_text.push_back(char16_t(u'a' + i % 26));
  ProtectedPassword p;
  p.Set(long_text);
  EXPECT_EQ(Read(p), long_text.substr(0, 511));
}

// The store, its copy and the store after a read never show the text.
void ExpectTheStoreHidesTheText() {
  const WideString text = u"correct horse battery staple";
  ProtectedPassword p;
  p.Set(text);
  // Checked straight after Set, again after a read, and on a copy, since each of these steps could
  // leave plain bytes behind.
  EXPECT_FALSE(HoldsText(&p, sizeof p, text));
  EXPECT_EQ(Read(p), text);
  EXPECT_FALSE(HoldsText(&p, sizeof p, text)) << "reading left the store unprotected";
  const ProtectedPassword copy = p;
  EXPECT_FALSE(HoldsText(&copy, sizeof copy, text));
  EXPECT_EQ(Read(copy), text);
}

TEST(ProtectedPasswordTest, TheFallbackHidesTheText) {
  // An empty MemoryProtection has no functions, which makes the store use the fallback scrambling.
  ScopedProtection fallback{MemoryProtection()};
  ExpectTheStoreHidesTheText();
}

TEST(ProtectedPasswordTest, TheSystemProtectionHidesTheText) {
  const MemoryProtection system = ProcessMemoryProtection();
  // A null protect pointer means this process has no system pair, so there is nothing here that
  // the fallback test does not already cover.
  if (system.protect == nullptr) GTEST_SKIP() << "no system memory protection: this process uses the fallback";
  unsigned char block[16], original[16];
  for (unsigned i = 0; i < sizeof block; ++i) block[i] = original[i] = static_cast<unsigned char>('a' + i);
  // Protects and unprotects a 16-byte block directly first. If protecting leaves the bytes
  // unchanged, the store check below would fail for a reason outside the store, so the test skips
  // instead.
  ASSERT_TRUE(system.protect(block, sizeof block, false));
  const bool changed = std::memcmp(block, original, sizeof block) != 0;
  ASSERT_TRUE(system.unprotect(block, sizeof block, false));
  EXPECT_EQ(std::memcmp(block, original, sizeof block), 0);
  // Wine's CryptProtectMemory returns success and leaves the bytes as they were.
  if (!changed) GTEST_SKIP() << "the system's memory protection leaves the bytes unchanged here";
  ExpectTheStoreHidesTheText();
}

TEST(ProtectedPasswordTest, FallbackScramblingHidesAndRestores) {
  unsigned char plain[64];
  for (unsigned i = 0; i < sizeof plain; ++i) plain[i] = static_cast<unsigned char>('A' + i % 26);
  // Each flag scrambles the same buffer twice, so the scrambling must undo itself; fewer than 4 of
  // the 64 bytes may still match the plain text after the first call.
  for (bool cross_process : {false, true}) {
    SCOPED_TRACE(cross_process ? "cross-process" : "same process");
    unsigned char buffer[64];
    std::memcpy(buffer, plain, sizeof buffer);
    ScrambleForProcess(buffer, sizeof buffer, cross_process);
    int same = 0;
    for (unsigned i = 0; i < sizeof plain; ++i) same += buffer[i] == plain[i];
    EXPECT_LT(same, 4);  // the text is not left readable
    ScrambleForProcess(buffer, sizeof buffer, cross_process);
    EXPECT_EQ(std::memcmp(buffer, plain, sizeof plain), 0);
  }
}

TEST(ProtectedPasswordTest, ProtectMemoryCoversWholeBlocksOnly) {
  unsigned char buffer[40];
  std::memset(buffer, 'x', sizeof buffer);
  // The third argument chooses protecting over unprotecting and the fourth the cross-process form.
  // Of the 40 bytes only the first 32, the whole-block part, may change: the 8-byte tail stays as
  // it was and unprotecting restores all 40.
  ProtectMemory(buffer, sizeof buffer, true, false);
  for (unsigned i = 32; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << i;  // the tail is untouched
  ProtectMemory(buffer, sizeof buffer, false, false);
  for (unsigned i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 'x') << i;
}

TEST(ProtectedPasswordTest, OneProtectionServesBothDirections) {
  // With only one of the system's functions, a store protected one way and
  // read back another would return garbage.
  const struct {
    const char* label;
    MemoryProtection functions;
    bool system_used;
  } cases[] = {
      {"both functions", {InvertProtect, InvertUnprotect}, true},
      {"protect only", {InvertProtect, nullptr}, false},
      {"unprotect only", {nullptr, InvertUnprotect}, false},
      {"neither", {nullptr, nullptr}, false},
  };
  // Each case installs its pair and zeros the counters. A system pair is used only when both
  // pointers are set, with each called once; otherwise the fallback must still hide and restore
  // the text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedProtection scope(c.functions);
    g_protect_calls = g_unprotect_calls = 0;
    ProtectedPassword p;
    p.Set(u"open sesame");
    EXPECT_FALSE(HoldsText(&p, sizeof p, u"open sesame"));
    EXPECT_EQ(Read(p), u"open sesame");
    EXPECT_EQ(g_protect_calls, c.system_used ? 1 : 0);
    EXPECT_EQ(g_unprotect_calls, c.system_used ? 1 : 0);
  }
}

// ---- Another process of this program unprotecting a block ----

// In the other process: true when the fallback brings protected back to expected.
bool UnprotectsTo(std::vector<unsigned char> protected_bytes, const std::vector<unsigned char>& expected,
                  bool cross_process) {
  // Runs in the child process: the fallback is forced so that both processes scramble the same
  // way, and the bytes are then unprotected with the given cross_process flag.
  SetProcessMemoryProtection(MemoryProtection());
  ProtectMemory(protected_bytes.data(), protected_bytes.size(), false, cross_process);
  return protected_bytes == expected;
}

#ifdef _WIN32
// Two lowercase hex digits per byte, high nibble first, so that raw bytes can travel in
// environment variables.
std::string ToHexText(const unsigned char* bytes, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

std::vector<unsigned char> FromHexText(const std::string& hex) {
  std::vector<unsigned char> out;
  // Reads two digits at a time; an odd final digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string Environment(const char* name) {
  char value[4096];
  const DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
  // A zero result means the variable is unset, and a result of at least the buffer size means the
  // value did not fit; both give an empty string.
  return n == 0 || n >= sizeof value ? std::string() : std::string(value, n);
}

// Started again with ZVX_UNPROTECT set, this program only does the other
// process's part and exits 0 when the bytes came back.
const bool kOtherProcess = [] {
  // Runs during static initialisation, before any test starts, so a child started by
  // OtherProcessRecovers does only the unprotect step and leaves through ExitProcess without
  // running any test.
  const std::string block = Environment("ZVX_UNPROTECT");
  if (block.empty()) return false;
  const bool recovered =
      UnprotectsTo(FromHexText(block), FromHexText(Environment("ZVX_EXPECT")), Environment("ZVX_CROSS") == "1");
  ExitProcess(recovered ? 0 : 1);
}();

bool OtherProcessRecovers(const std::vector<unsigned char>& protected_bytes, const std::vector<unsigned char>& expected,
                          bool cross_process) {
  // The child inherits these variables because CreateProcessW gets no environment of its own; they
  // are removed right after the start so later tests in this process never see them.
  SetEnvironmentVariableA("ZVX_UNPROTECT", ToHexText(protected_bytes.data(), protected_bytes.size()).c_str());
  SetEnvironmentVariableA("ZVX_EXPECT", ToHexText(expected.data(), expected.size()).c_str());
  SetEnvironmentVariableA("ZVX_CROSS", cross_process ? "1" : "0");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const bool started =
      CreateProcessW(self, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) != FALSE;
  SetEnvironmentVariableA("ZVX_UNPROTECT", nullptr);
  SetEnvironmentVariableA("ZVX_EXPECT", nullptr);
  SetEnvironmentVariableA("ZVX_CROSS", nullptr);
  EXPECT_TRUE(started);
  if (!started) return false;
  // Waits at most 30 seconds. The code starts at 99 and a child still running reports
  // STILL_ACTIVE, so only an exit code of 0 counts as recovered.
  WaitForSingleObject(process.hProcess, 30000);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code == 0;
}
#else
bool OtherProcessRecovers(const std::vector<unsigned char>& protected_bytes, const std::vector<unsigned char>& expected,
                          bool cross_process) {
  const pid_t child = fork();
  // The forked child checks the bytes and leaves through _exit, which skips the test framework's
  // exit handlers in the copied process.
  if (child == 0) _exit(UnprotectsTo(protected_bytes, expected, cross_process) ? 0 : 1);
  EXPECT_GT(child, 0);
  int status = 0;
  // A failed fork or a failed wait counts as not recovered.
  if (child <= 0 || waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

TEST(ProtectedPasswordTest, TheCrossProcessFormComesUndoneInAnotherProcess) {
  // The elevated hand-off protects in one process and unprotects in the
  // other; the same-process form stays bound to the process that made it.
  ScopedProtection fallback{MemoryProtection()};
  std::vector<unsigned char> plain(1024);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<unsigned char>("hand-off"[i % 8]);
  for (bool cross_process : {true, false}) {
    SCOPED_TRACE(cross_process ? "cross-process" : "same process");
    std::vector<unsigned char> block = plain;
    ProtectMemory(block.data(), block.size(), true, cross_process);
    EXPECT_NE(block, plain);
    // The cross-process form must come back in the other process and the same-process form must
    // not, so the expected result equals the flag.
    EXPECT_EQ(OtherProcessRecovers(block, plain, cross_process), cross_process);
  }
}

// ---- A failing system call ----

class RecordingOutput : public MessageOutput {
 public:
  // Keeps every message handed to the output so the test can check both the count and the texts.
  void OutputMessage(const ErrorMessage& message) override { messages.push_back(message); }
  std::vector<ErrorMessage> messages;
};

TEST(ProtectedPasswordTest, AFailedProtectionEndsTheRunWithExit2) {
  const WideString text = u"never in the clear";
  WideString access_denied;
  // The system text for code 5, the code FailAccessDenied sets, is split into lines, and each line
  // becomes one message after the general one.
  ASSERT_TRUE(platform::SystemErrorText(5, access_denied));
  const struct {
    const char* label;
    MemoryProtection functions;
    const char16_t* message;
  } cases[] = {
      {"protect fails", {FailAccessDenied, InvertUnprotect}, u"CryptProtectMemory failed"},
      {"unprotect fails", {InvertProtect, FailAccessDenied}, u"CryptUnprotectMemory failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedProtection scope(c.functions);
    RecordingOutput output;
    // The error handler is shared by the whole process, so it is reset and pointed at the recorder
    // before each case and detached and reset again afterwards.
    ErrorHandler().Reset();
    ErrorHandler().SetOutput(&output);
    ProtectedPassword p;
    char16_t buffer[ProtectedPassword::kUnits] = {};
    // The run ends at the failure: a caller looks before going on.
    bool went_on = false;
    p.Set(text);
    // Mirrors a caller that checks ending() after each step: when Set fails, Get is never called,
    // and when Get fails, went_on stays false.
    if (!ErrorHandler().ending()) {
      p.Get(buffer);
      went_on = !ErrorHandler().ending();
    }
    ZVX_EXIT code = ExitSuccess;
    // TakeEnding returns true when an ending was requested and hands over its exit code, which
    // must be ExitFatal.
    EXPECT_TRUE(ErrorHandler().TakeEnding(code));
    ErrorHandler().SetOutput(nullptr);
    ErrorHandler().Reset();
    EXPECT_EQ(code, ExitFatal);
    EXPECT_FALSE(went_on);
    ASSERT_EQ(output.messages.size(), 1 + SplitSystemErrorText(access_denied).size());
    EXPECT_EQ(output.messages[0].code, kMsgGeneral);
    EXPECT_EQ(output.messages[0].Text(0), c.message);
    EXPECT_EQ(output.messages[1].Text(0), SplitSystemErrorText(access_denied)[0]);
    // Nothing readable is left behind, in the store or in the caller's buffer.
    EXPECT_FALSE(HoldsText(&p, sizeof p, text));
    EXPECT_FALSE(HoldsText(buffer, sizeof buffer, text));
  }
}

}  // namespace
}  // namespace zvx
