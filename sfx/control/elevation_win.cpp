/*
 * Hands an install run over to an elevated copy of the same module. RestartElevated fills a
 * HandOffMessage with the password block, the command line without password switches and three
 * shell folders. It creates a named pipe whose name is built from its own process id, starts the
 * module with the runas verb, and sends the serialized bytes only to the new process. In that
 * copy, ReceiveHandOff takes the parent id from settings.hand_off_suffix and reads the pipe only
 * if its server is that process. It answers with one DWORD and moves the parsed fields into
 * settings and state. HandOffPipe keeps one event and one OVERLAPPED record in overlapped_, and
 * every connect, write and read reuses them, so the calls go Create, Send, Close.
 */
#include "sfx/control/elevation_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <utility>

#include "common/disk_file.h"
#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/run_rules.h"
#include "sfx/control/setup_actions_win.h"
#include "sfx/control/start_dialog_win.h"
#include "sfx/zip/protected_password.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

// One bound, shared by the pipe's default wait, each overlapped wait, the client retry loop in
// Send and the open retries in ReceiveHandOffBytes.
constexpr DWORD kPipeTimeoutMs = 10000;
constexpr DWORD kPipeBufferBytes = 0x4000;

// overlapped_ is used as raw storage for an OVERLAPPED; the build stops if that structure grows
// past 64 bytes.
static_assert(sizeof(OVERLAPPED) <= 64, "overlapped buffer");

// clear only resets the size and the first unit, so the rest of the block would still hold the
// bytes without the wipe first.
void WipeBytes(NarrowString& bytes) {
  if (!bytes.empty()) WipeMemory(&bytes[0], bytes.size());
  bytes.clear();
}

}  // namespace

// When set, ProbeWriteAccess fails at once with ERROR_ACCESS_DENIED as the last error, without
// touching the disk.
bool g_write_probe_refused = false;

bool ProbeWriteAccess() {
  if (g_write_probe_refused) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  DiskFile probe;
  probe.set_report_errors(false);
  // The tick count in the name varies the file name between runs. The result is only whether
  // DiskFile could create the file.
  return probe.Create(u"__tmp_zvx_sfx_access_check_" + UIntToText(GetTickCount()), DF_SHARE_READERS | DF_UPDATE);
}

bool HandOffPipe::Create(const WideString& name) {
  Close();
  // A manual-reset event, created signaled and then used as hEvent for every overlapped call on
  // this pipe.
  event_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (event_ == nullptr) return false;
  // Only this user and the administrators may open it (the elevated copy may
  // run under another account), and only a pipe this process made first will do.
  UserOnlySecurity security(GENERIC_ALL, false, true);
  // Without the restricted attributes no pipe is made at all, rather than one with default access.
  if (security.attributes() == nullptr) return false;
  HANDLE pipe =
      CreateNamedPipeW(WinText(name), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, kPipeBufferBytes, kPipeBufferBytes,
                       kPipeTimeoutMs, static_cast<SECURITY_ATTRIBUTES*>(security.attributes()));
  if (pipe == INVALID_HANDLE_VALUE) return false;
  pipe_ = pipe;
  return true;
}

// started means the call finished at once, and its own count output is left as it is. Otherwise
// only ERROR_IO_PENDING is waited on. After a timeout the I/O is cancelled and waited out before
// false is returned.
bool HandOffPipe::Complete(bool started, std::uint32_t timeout_ms, unsigned long* transferred) {
  if (started) return true;
  if (GetLastError() != ERROR_IO_PENDING) return false;
  auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_);
  DWORD done = 0;
  if (WaitForSingleObject(event_, timeout_ms) != WAIT_OBJECT_0) {
    // The record may not be reused while the system still holds it.
    CancelIo(pipe_);
    GetOverlappedResult(pipe_, overlapped, &done, TRUE);
    return false;
  }
  if (!GetOverlappedResult(pipe_, overlapped, &done, FALSE)) return false;
  if (transferred != nullptr) *transferred = done;
  return true;
}

bool HandOffPipe::Connect(std::uint32_t timeout_ms) {
  auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_);
  std::memset(overlapped, 0, sizeof(OVERLAPPED));
  overlapped->hEvent = event_;
  // An overlapped connect that reports success at once is not a connection.
  if (ConnectNamedPipe(pipe_, overlapped)) return false;
  // A client that connected between Create and this call gives ERROR_PIPE_CONNECTED, which counts
  // as connected.
  if (GetLastError() == ERROR_PIPE_CONNECTED) return true;
  return Complete(false, timeout_ms, nullptr);
}

bool HandOffPipe::Send(std::uint32_t client_id, const NarrowString& message) {
  if (pipe_ == nullptr) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    // Unsigned tick arithmetic keeps the budget correct across a tick-count wrap. If a wrong
    // client used up 4000 ms, the next Connect gets only 6000 ms.
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kPipeTimeoutMs || !Connect(kPipeTimeoutMs - elapsed)) return false;
    // Whoever else found the pipe gets nothing.
    ULONG client = 0;
    if (GetNamedPipeClientProcessId(pipe_, &client) && client == client_id) break;
    DisconnectNamedPipe(pipe_);
  }
  auto* overlapped = reinterpret_cast<OVERLAPPED*>(overlapped_);
  std::memset(overlapped, 0, sizeof(OVERLAPPED));
  overlapped->hEvent = event_;
  DWORD written = 0;
  if (!Complete(WriteFile(pipe_, message.data(), DWORD(message.size()), &written, overlapped) != FALSE, kPipeTimeoutMs,
                &written)) {
    return false;
  }
  // Only the arrival of a reply within the timeout matters, not its content. ReceiveHandOffBytes
  // answers with one DWORD.
  unsigned char reply[64];
  std::memset(overlapped, 0, sizeof(OVERLAPPED));
  overlapped->hEvent = event_;
  DWORD got = 0;
  return Complete(ReadFile(pipe_, reply, sizeof reply, &got, overlapped) != FALSE, kPipeTimeoutMs, &got);
}

// Create calls this first, and each handle is reset to nullptr, so a second call does nothing.
void HandOffPipe::Close() {
  if (pipe_ != nullptr) {
    DisconnectNamedPipe(pipe_);
    CloseHandle(pipe_);
    pipe_ = nullptr;
  }
  if (event_ != nullptr) {
    CloseHandle(event_);
    event_ = nullptr;
  }
}

namespace {

void* OpenPipe(const wchar_t* name, std::uint32_t flags) {
  // No sharing, and only an existing pipe. flags carries the quality-of-service bits from the
  // caller.
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace

bool ReceiveHandOffBytes(const WideString& suffix, std::uint32_t server_id, NarrowString& message, PipeOpener open) {
  message.clear();
  if (open == nullptr) open = OpenPipe;
  const WideString name = HandOffPipeName(suffix);
  const DWORD start = GetTickCount();
  HANDLE pipe = INVALID_HANDLE_VALUE;
  for (;;) {
    // Identification only: whoever made the pipe may learn who this is, but
    // cannot act as this elevated process.
    pipe = open(WinText(name), SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION);
    if (pipe != INVALID_HANDLE_VALUE) break;
    // Only a busy pipe is retried, each time after WaitNamedPipeW, until 10 s from the first try.
    // Any other error fails at once.
    if (GetLastError() != ERROR_PIPE_BUSY || GetTickCount() - start >= kPipeTimeoutMs) return false;
    WaitNamedPipeW(WinText(name), kPipeTimeoutMs);
  }
  // Only the process that started this one may hand anything over.
  ULONG server = 0;
  bool ok = GetNamedPipeServerProcessId(pipe, &server) && server == server_id;
  unsigned char chunk[1024];
  while (ok) {
    DWORD available = 0;
    // The first read blocks because the message is still empty, so it waits for the sender's
    // write. After that, reading goes on only while PeekNamedPipe reports bytes. For example, with
    // 1500 bytes sent: a read of 1024, then a peek of 476 and a read of 476, then a peek of 0 ends
    // the loop.
    if (!message.empty() && (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)) break;
    DWORD got = 0;
    if (!ReadFile(pipe, chunk, sizeof chunk, &got, nullptr)) {
      ok = false;
    } else if (got == 0) {
      break;
    } else if (message.size() + got > kHandOffMaxBytes) {
      ok = false;
    } else {
      message.append(reinterpret_cast<const char*>(chunk), got);
    }
  }
  WipeMemory(chunk, sizeof chunk);
  if (ok) {
    // This one-DWORD reply is what the final read in HandOffPipe::Send waits for.
    const DWORD reply = 1;
    DWORD written = 0;
    ok = WriteFile(pipe, &reply, sizeof reply, &written, nullptr) && written == sizeof reply;
  }
  CloseHandle(pipe);
  // On any failure the partial bytes are wiped, and the caller gets an empty message.
  if (!ok) WipeBytes(message);
  return ok;
}

bool ReceiveHandOff(SfxSettings& settings, SfxRunState& state, WideString& command_line) {
  const WideString& suffix = settings.hand_off_suffix;
  // The suffix must be 1 to 10 decimal digits and fit 32 bits, since it is compared with the pipe
  // server's process id. For example, "4294967296" has 10 digits but exceeds 0xFFFFFFFF and is
  // refused.
  if (suffix.empty() || suffix.size() > 10) return false;
  for (char16_t c : suffix) {
    if (!IsDigit(c)) return false;
  }
  const std::int64_t parent = TextToInt64(suffix);
  if (parent > 0xFFFFFFFFll) return false;
  NarrowString bytes;
  if (!ReceiveHandOffBytes(suffix, std::uint32_t(parent), bytes)) return false;
  HandOffMessage message;
  const bool parsed = ParseHandOff(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), message);
  WipeBytes(bytes);
  if (!parsed) return false;
  command_line = std::move(message.command_line);
  // The same block is passed here with false where RestartElevated passes true before serializing.
  ProtectMemory(message.password_block, sizeof message.password_block, false, true);
  // The last unit is forced to 0 so Set always sees a terminated text, whatever the received block
  // held.
  message.password_block[kHandOffPasswordUnits - 1] = 0;
  settings.password.Set(message.password_block);  // an empty text clears it
  WipeMemory(message.password_block, sizeof message.password_block);
  state.parent_startup_folder = std::move(message.startup_folder);
  state.parent_programs_folder = std::move(message.programs_folder);
  state.parent_desktop_folder = std::move(message.desktop_folder);
  return true;
}

bool RestartElevated(void* window, const SfxSettings& settings, SfxRunState& state, const WideString& destination) {
  HandOffMessage message;
  settings.password.Get(message.password_block);
  // The same terminating 0 as on the receiving side, set before the block is protected and
  // serialized.
  message.password_block[kHandOffPasswordUnits - 1] = 0;
  WideString parameters =
      ElevatedChildParameters(GetCurrentProcessId(), settings.unattended, destination, settings.setup_parameters);
  // GetCommandLineW returning null leaves the command line empty. Otherwise password switches are
  // removed before it goes into the message.
  if (const wchar_t* line = GetCommandLineW()) message.command_line = WithoutPasswordSwitches(FromWinText(line));
  message.startup_folder = ShellFolderOrUnknown(CSIDL_STARTUP);
  message.programs_folder = ShellFolderOrUnknown(CSIDL_PROGRAMS);
  message.desktop_folder = ShellFolderOrUnknown(CSIDL_DESKTOPDIRECTORY);
  ProtectMemory(message.password_block, sizeof message.password_block, true, true);
  NarrowString bytes = SerializeHandOff(message);
  // The block is wiped once serialized; bytes still carry it until WipeBytes on every return path
  // below.
  WipeMemory(message.password_block, sizeof message.password_block);

  // A pipe that cannot be made only costs the hand-off.
  HandOffPipe pipe;
  // The pipe name uses this process's id as text, the same id passed to ElevatedChildParameters.
  const bool have_pipe = pipe.Create(HandOffPipeName(UIntToText(GetCurrentProcessId())));
  SHELLEXECUTEINFOW run = {};
  run.cbSize = sizeof run;
  // SEE_MASK_NOCLOSEPROCESS fills run.hProcess, which is used for the child's id and then kept in
  // state.child_process without being closed here.
  run.fMask = SEE_MASK_NOCLOSEPROCESS;
  run.hwnd = static_cast<HWND>(window);
  run.lpVerb = L"runas";
  run.lpFile = WinText(state.module_path);
  run.lpParameters = WinText(parameters);
  run.lpDirectory = state.start_folder.empty() ? nullptr : WinText(state.start_folder);
  run.nShow = SW_SHOWNORMAL;
  const bool started = ShellExecuteExW(&run) != FALSE && run.hProcess != nullptr;
  // The parameters are wiped once ShellExecuteExW has used them, whether or not the start
  // succeeded.
  WipeMemory(&parameters[0], parameters.size() * sizeof(char16_t));
  if (!started) {
    WipeBytes(bytes);
    return false;
  }
  // No wait for the copy's input: it reads the pipe before it has a window,
  // and the connect below waits for it anyway.
  if (have_pipe) pipe.Send(GetProcessId(run.hProcess), bytes);
  pipe.Close();
  WipeBytes(bytes);
  state.child_process = run.hProcess;
  return true;
}

}  // namespace zvx
