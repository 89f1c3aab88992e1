// The hand-off between two real processes: this test plays the first copy
// (or a squatter) and hand_off_peer.exe the elevated copy or a stranger.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/elevation_win.h"
#include "sfx/control/hand_off.h"
#include "sfx/zip/protected_password.h"

namespace zvx {
namespace {

struct Peer {
  HANDLE process = nullptr;
  DWORD id = 0;
  ~Peer() {
    if (process != nullptr) {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 99);
      CloseHandle(process);
    }
  }
  DWORD Wait() {
    EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
    DWORD code = 999;
    GetExitCodeProcess(process, &code);
    return code;
  }
};

std::wstring TempFile(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  std::wstring path = std::wstring(folder) + name + std::to_wstring(GetCurrentProcessId());
  DeleteFileW(path.c_str());
  return path;
}

void Start(Peer& peer, const std::wstring& mode, const std::wstring& suffix, const std::wstring& out) {
  std::wstring line = L"\"" ZVX_HAND_OFF_PEER_PATH L"\" " + mode + L" " + suffix + L" \"" + out + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  ASSERT_TRUE(CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  CloseHandle(info.hThread);
  peer.process = info.hProcess;
  peer.id = info.dwProcessId;
}

std::vector<std::string> Lines(const std::wstring& path) {
  std::ifstream in(WideToUtf8(FromWinText(path.c_str())).c_str(), std::ios::binary);
  // The narrow name is enough: the temporary folder's path is ASCII here.
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

HandOffMessage Sample(const char16_t* password) {
  HandOffMessage message;
  message.command_line = u"\"C:\\dl\\setup.exe\" -p\u00e9 /x  \"y z\"";
  message.startup_folder = u"C:\\users\\u\\Start\u00fcp";
  message.programs_folder = u"C:\\users\\u\\Programs";
  message.desktop_folder = u"C:\\users\\u\\\u684c\u9762";
  std::memcpy(message.password_block, password, (TextLength(password) + 1) * sizeof(char16_t));
  ProtectMemory(message.password_block, sizeof message.password_block, true, true);
  return message;
}

std::wstring OwnId() { return std::to_wstring(GetCurrentProcessId()); }

TEST(HandOffWine, MessageReachesTheStartedCopy) {
  const std::wstring out = TempFile(L"zvx_handoff_a");
  HandOffPipe pipe;
  ASSERT_TRUE(pipe.Create(HandOffPipeName(FromWinText(OwnId().c_str()))));
  Peer child;
  Start(child, L"receive", OwnId(), out);
  const HandOffMessage message = Sample(u"s\u00e9cret \u5bc6");
  ASSERT_TRUE(pipe.Send(child.id, SerializeHandOff(message)));
  pipe.Close();
  EXPECT_EQ(child.Wait(), 0u);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "received");
  EXPECT_EQ(lines[1], WideToUtf8(message.command_line).c_str());
  EXPECT_EQ(lines[2], WideToUtf8(message.startup_folder).c_str());
  EXPECT_EQ(lines[3], WideToUtf8(message.programs_folder).c_str());
  EXPECT_EQ(lines[4], WideToUtf8(message.desktop_folder).c_str());
  EXPECT_EQ(lines[5], WideToUtf8(u"s\u00e9cret \u5bc6").c_str());
  DeleteFileW(out.c_str());
}

TEST(HandOffWine, AStrangerConnectingFirstGetsNothing) {
  const std::wstring stranger_out = TempFile(L"zvx_handoff_s");
  const std::wstring child_out = TempFile(L"zvx_handoff_c");
  HandOffPipe pipe;
  ASSERT_TRUE(pipe.Create(HandOffPipeName(FromWinText(OwnId().c_str()))));
  Peer stranger;
  Start(stranger, L"foreign", OwnId(), stranger_out);
  // The stranger is connected before the real copy even starts.
  for (int i = 0; i < 1000 && Lines(stranger_out).empty(); ++i) Sleep(10);
  ASSERT_EQ(Lines(stranger_out), std::vector<std::string>{"connected"});
  Peer child;
  Start(child, L"receive", OwnId(), child_out);
  ASSERT_TRUE(pipe.Send(child.id, SerializeHandOff(Sample(u"pw"))));
  pipe.Close();
  EXPECT_EQ(child.Wait(), 0u);
  EXPECT_EQ(stranger.Wait(), 0u);
  EXPECT_EQ(Lines(stranger_out), (std::vector<std::string>{"connected", "got 0"}));
  const std::vector<std::string> lines = Lines(child_out);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "received");
  EXPECT_EQ(lines[5], "pw");
  DeleteFileW(stranger_out.c_str());
  DeleteFileW(child_out.c_str());
}

TEST(HandOffWine, ASquattingServerIsRefused) {
  // A pipe under the name the copy will look for, made by a process that is
  // not the one the copy was told to expect.
  const std::wstring fake_parent = std::to_wstring(GetCurrentProcessId() + 4);
  const std::wstring out = TempFile(L"zvx_handoff_q");
  const WideString name = HandOffPipeName(FromWinText(fake_parent.c_str()));
  HANDLE squat = CreateNamedPipeW(WinText(name), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, PIPE_TYPE_BYTE,
                                  PIPE_UNLIMITED_INSTANCES, 0x4000, 0x4000, 0, nullptr);
  ASSERT_NE(squat, INVALID_HANDLE_VALUE);
  OVERLAPPED overlapped = {};
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ConnectNamedPipe(squat, &overlapped);
  Peer child;
  Start(child, L"receive", fake_parent, out);
  // The squatter offers a perfectly good message once the copy connects.
  if (WaitForSingleObject(overlapped.hEvent, 10000) == WAIT_OBJECT_0) {
    const NarrowString bytes = SerializeHandOff(Sample(u"stolen?"));
    DWORD written = 0;
    ResetEvent(overlapped.hEvent);
    WriteFile(squat, bytes.data(), DWORD(bytes.size()), &written, &overlapped);
  }
  EXPECT_EQ(child.Wait(), 1u);
  const std::vector<std::string> lines = Lines(out);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "refused");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[5], "");
  CancelIo(squat);
  CloseHandle(squat);
  CloseHandle(overlapped.hEvent);
  DeleteFileW(out.c_str());
}

TEST(HandOffWine, NoPipeNoHandOff) {
  const std::wstring out = TempFile(L"zvx_handoff_n");
  Peer child;
  Start(child, L"receive", std::to_wstring(GetCurrentProcessId()), out);
  EXPECT_EQ(child.Wait(), 1u);
  ASSERT_FALSE(Lines(out).empty());
  EXPECT_EQ(Lines(out)[0], "refused");
  DeleteFileW(out.c_str());
}

// The copy runs elevated: whoever made the pipe it opens may learn who it is
// but must not be able to act as it.
std::uint32_t g_open_flags = 0;
int g_opens = 0;

void* RecordingOpener(const wchar_t*, std::uint32_t flags) {
  g_open_flags = flags;
  ++g_opens;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

TEST(HandOffWine, CopyOpensThePipeForIdentificationOnly) {
  NarrowString message;
  EXPECT_FALSE(ReceiveHandOffBytes(u"1", 1, message, RecordingOpener));
  ASSERT_EQ(g_opens, 1);
  EXPECT_NE(g_open_flags & SECURITY_SQOS_PRESENT, 0u);
  // The level field: anonymous 0, identification, impersonation, delegation.
  EXPECT_EQ(g_open_flags & 0x30000u, std::uint32_t(SECURITY_IDENTIFICATION));
}

// Wine neither enforces the list nor has a second account: what the pipe
// asks for is read back. The user who starts the first copy and the
// administrators (the elevated copy may run under another account), no one else.
TEST(HandOffWine, PipeAdmitsTheUserAndTheAdministrators) {
  HandOffPipe pipe;
  ASSERT_TRUE(pipe.Create(HandOffPipeName(FromWinText(OwnId().c_str()))));
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(static_cast<HANDLE>(pipe.handle()), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &acl, nullptr, &descriptor),
            DWORD(ERROR_SUCCESS));
  ASSERT_NE(acl, nullptr);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  alignas(8) unsigned char user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  CloseHandle(token);
  alignas(8) unsigned char administrators[SECURITY_MAX_SID_SIZE];
  DWORD sid_size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &sid_size));
  bool user_allowed = false, administrators_allowed = false;
  ASSERT_EQ(acl->AceCount, 2u);
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    ASSERT_TRUE(GetAce(acl, i, reinterpret_cast<void**>(&header)));
    ASSERT_EQ(header->AceType, ACCESS_ALLOWED_ACE_TYPE);
    auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    PSID sid = &ace->SidStart;
    if (EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user)->User.Sid)) user_allowed = true;
    if (EqualSid(sid, administrators)) administrators_allowed = true;
  }
  EXPECT_TRUE(user_allowed);
  EXPECT_TRUE(administrators_allowed);
  LocalFree(descriptor);
}

}  // namespace
}  // namespace zvx
