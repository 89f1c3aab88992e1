// The other process of the hand-off tests.
//   hand_off_peer receive SUFFIX OUTFILE   the elevated copy's side: writes
//       "received" or "refused", then the command line, the three folders and
//       the password, one a line (UTF-8); exits 0 when received.
//   hand_off_peer foreign SUFFIX OUTFILE   any other client: opens the pipe,
//       writes "connected", reads, and adds "got N" with the bytes it got.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/elevation_win.h"
#include "sfx/control/hand_off.h"

namespace {

void Put(FILE* out, const zvx::WideString& text) { std::fprintf(out, "%s\n", zvx::WideToUtf8(text).c_str()); }

int Receive(const wchar_t* suffix, const wchar_t* path) {
  zvx::SfxSettings settings;
  settings.elevated_child = true;
  settings.hand_off_suffix = zvx::FromWinText(suffix);
  zvx::SfxRunState state;
  zvx::WideString command_line;
  const bool received = zvx::ReceiveHandOff(settings, state, command_line);
  char16_t password[zvx::ProtectedPassword::kUnits];
  settings.password.Get(password);
  FILE* out = _wfopen(path, L"wb");
  if (out == nullptr) return 3;
  std::fprintf(out, "%s\n", received ? "received" : "refused");
  Put(out, command_line);
  Put(out, state.parent_startup_folder);
  Put(out, state.parent_programs_folder);
  Put(out, state.parent_desktop_folder);
  Put(out, password);
  std::fclose(out);
  return received ? 0 : 1;
}

int Foreign(const wchar_t* suffix, const wchar_t* path) {
  const zvx::WideString name = zvx::HandOffPipeName(zvx::FromWinText(suffix));
  HANDLE pipe = CreateFileW(zvx::WinText(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  FILE* out = _wfopen(path, L"wb");
  if (out == nullptr) return 3;
  std::fprintf(out, "%s\n", pipe == INVALID_HANDLE_VALUE ? "no pipe" : "connected");
  std::fflush(out);
  DWORD got = 0, total = 0;
  unsigned char buffer[4096];
  while (pipe != INVALID_HANDLE_VALUE && ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) total += got;
  std::fprintf(out, "got %lu\n", static_cast<unsigned long>(total));
  std::fclose(out);
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  if (std::wcscmp(argv[1], L"receive") == 0) return Receive(argv[2], argv[3]);
  if (std::wcscmp(argv[1], L"foreign") == 0) return Foreign(argv[2], argv[3]);
  return 2;
}
