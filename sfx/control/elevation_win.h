// Windows only: the elevated restart. The first copy finds the destination
// closed to it, starts an elevated copy of itself and hands it the command
// line, the user's shell folders and the password over a named pipe.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "sfx/control/hand_off.h"
#include "sfx/control/sfx_settings.h"

namespace zvx {

// Set only by the test build of the module, where it makes the write probe
// fail as a closed destination would: under Wine every process may write
// everywhere, and the elevated restart could not be reached otherwise.
extern bool g_write_probe_refused;

// Creates a file in the current folder and deletes it again; false (with
// the system's error) when this process may not write there.
bool ProbeWriteAccess();

// Starts the elevated copy for destination (window, an HWND, owns the
// system's question) and hands it the message; true when it was started (its
// handle is then in the run state's child_process).
bool RestartElevated(void* window, const SfxSettings& settings, SfxRunState& state, const WideString& destination);

// The elevated copy's side: receives the message from the process whose id
// hand_off_suffix names: its command line (for "sfxcmd" and "sfxpar"),
// and it takes over the password and the shell folders. False when nothing
// usable arrived.
bool ReceiveHandOff(SfxSettings& settings, SfxRunState& state, WideString& command_line);

// The pipe's server end: one instance, this user only, and it talks only to
// the process it was told to expect.
class HandOffPipe {
 public:
  HandOffPipe() = default;
  HandOffPipe(const HandOffPipe&) = delete;
  HandOffPipe& operator=(const HandOffPipe&) = delete;
  ~HandOffPipe() { Close(); }

  bool Create(const WideString& name);
  void* handle() const { return pipe_; }
  // Waits for client_id to connect (other clients are turned away), sends
  // message and waits for the reply.
  bool Send(std::uint32_t client_id, const NarrowString& message);
  void Close();

 private:
  bool Complete(bool started, std::uint32_t timeout_ms, unsigned long* transferred);
  bool Connect(std::uint32_t timeout_ms);

  void* pipe_ = nullptr;
  void* event_ = nullptr;
  alignas(8) unsigned char overlapped_[64] = {};
};

// Opens the pipe's client end (CreateFileW's flags-and-attributes argument);
// a handle or INVALID_HANDLE_VALUE.
using PipeOpener = void* (*)(const wchar_t* name, std::uint32_t flags);

// The client end: the raw message from the server named by suffix, which must
// be the process server_id. False on any failure or a foreign server. open
// defaults to CreateFileW.
bool ReceiveHandOffBytes(const WideString& suffix, std::uint32_t server_id, NarrowString& message,
                         PipeOpener open = nullptr);

}  // namespace zvx
