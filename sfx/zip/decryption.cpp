// Encrypted entries: the encryption header, the password loop (the run's
// password first, then the user's), decryption of each reader load in place
// and the AES authentication code.
#include <cstring>

#include "common/error_reporter.h"
#include "common/strings.h"
#include "sfx/zip/entry_extractor.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

bool IsPureAsciiUnits(const char16_t* text) {
  for (; *text != 0; ++text) {
    if (*text >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool EntryExtractor::TestPassword(const char* password, const std::uint8_t* header, std::uint8_t check_byte) {
  const std::size_t length = std::strlen(password);
  if (aes_.present) {
    const std::size_t salt_size = AesSaltSize(aes_.strength);
    return cipher_.TestAes(password, length, aes_.strength, header, header + salt_size);
  }
  return cipher_.TestTraditional(password, length, header, check_byte);
}

UnzipStatus EntryExtractor::SetUpDecryption(const EntryRecord& record) {
  cipher_.Wipe();
  // The header is read raw, within the entry's packed data.
  const std::uint64_t packed = local_.packed_size;
  const std::size_t header_size = aes_.present ? AesSaltSize(aes_.strength) + kAesVerifierSize : kTraditionalHeaderSize;
  std::uint8_t header[32 + kAesVerifierSize];
  if (packed < header_size || reader_.ReadBytes(header, header_size) != header_size) return UnzipStatus::kEof;
  std::uint64_t data_size = packed - header_size;
  if (aes_.present) {
    if (data_size < kAesCodeSize) return UnzipStatus::kError;
    data_size -= kAesCodeSize;  // the authentication code follows the data
  }
  // A data descriptor means the CRC was not known when the header was made:
  // the time's high byte stands in for it.
  const std::uint8_t check_byte =
      record.has_descriptor ? std::uint8_t(local_.dos_time >> 8) : std::uint8_t(local_.crc >> 24);

  char16_t wide[ProtectedPassword::kUnits];
  char narrow[ProtectedPassword::kUnits];
  for (;;) {
    if (run_password_.IsSet()) {
      run_password_.Get(wide);
    } else {
      WideString typed;
      const bool given = ui_.AskPassword(file_name_, typed);
      const std::size_t units = std::min(typed.size(), ProtectedPassword::kUnits - 1);
      std::memcpy(wide, typed.data(), units * sizeof(char16_t));
      wide[units] = 0;
      if (!typed.empty()) WipeMemory(&typed[0], typed.size() * sizeof(char16_t));
      if (!given) {
        WipeMemory(wide, sizeof wide);
        return UnzipStatus::kPasswordCancelled;
      }
      run_password_.Set(wide);  // an empty password serves this entry only
    }
    // A password that could not be kept protected ends the run.
    if (RunEnding()) {
      WipeMemory(wide, sizeof wide);
      return UnzipStatus::kEnded;
    }
    // The ANSI form first, then UTF-8 for a password beyond ASCII.
    std::memset(narrow, 0, sizeof narrow);
    WideToAnsi(wide, narrow, sizeof narrow);
    bool fits = TestPassword(narrow, header, check_byte);
    if (!fits && !IsPureAsciiUnits(wide)) {
      std::memset(narrow, 0, sizeof narrow);
      WideToUtf8(wide, narrow, sizeof narrow);
      fits = TestPassword(narrow, header, check_byte);
    }
    WipeMemory(wide, sizeof wide);
    WipeMemory(narrow, sizeof narrow);
    if (fits) break;
    run_password_.Clear();
    ui_.PasswordRefused();
    ErrorHandler().ReportMessage(kMsgWrongPasswordBox, {reader_.name(), file_name_});
  }
  reader_.LimitToEntry(data_size, TrailingBytes());
  return UnzipStatus::kOk;
}

bool EntryExtractor::CheckAuthentication() {
  // The code covers every stored byte, also those the decoder left unread.
  reader_.DrainEntry();
  std::uint8_t computed[kAesCodeSize], stored[kAesCodeSize];
  cipher_.FinishAuthentication(computed);
  reader_.EndLimit();
  const bool same =
      reader_.ReadBytes(stored, kAesCodeSize) == kAesCodeSize && std::memcmp(computed, stored, kAesCodeSize) == 0;
  WipeMemory(computed, sizeof computed);
  return same;
}

}  // namespace zvx
