#include "sfx/control/hand_off.h"

#include "common/strings.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

void PutUInt32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutText(std::vector<unsigned char>& out, const WideString& text) {
  PutUInt32(out, std::uint32_t(text.size()));
  PutUInt32(out, 0);
  for (char16_t unit : text) {
    out.push_back(static_cast<unsigned char>(unit & 0xFF));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
}

// One text at position, which may not pass limit; position moves past it.
bool TakeText(const unsigned char* data, std::size_t limit, std::size_t& position, WideString& out) {
  if (limit - position < 8) return false;
  const std::uint32_t units = std::uint32_t(data[position]) | std::uint32_t(data[position + 1]) << 8 |
                              std::uint32_t(data[position + 2]) << 16 | std::uint32_t(data[position + 3]) << 24;
  position += 8;  // the high half of the length is not looked at
  // Compared as a count of units, so the doubling cannot overflow.
  if (units > (limit - position) / 2) return false;
  out.resize(units);
  for (std::uint32_t i = 0; i < units; ++i) {
    out[i] = char16_t(data[position] | data[position + 1] << 8);
    position += 2;
  }
  return true;
}

}  // namespace

std::vector<unsigned char> SerializeHandOff(const HandOffMessage& message) {
  std::vector<unsigned char> out;
  PutText(out, message.command_line);
  PutText(out, message.startup_folder);
  PutText(out, message.programs_folder);
  PutText(out, message.desktop_folder);
  for (char16_t unit : message.password_block) {
    out.push_back(static_cast<unsigned char>(unit & 0xFF));
    out.push_back(static_cast<unsigned char>(unit >> 8));
  }
  return out;
}

bool ParseHandOff(const unsigned char* data, std::size_t size, HandOffMessage& out) {
  WipeMemory(out.password_block, sizeof out.password_block);
  if (data == nullptr || size < kHandOffPasswordBytes || size > kHandOffMaxBytes || size % 2 != 0) return false;
  const std::size_t limit = size - kHandOffPasswordBytes;
  std::size_t position = 0;
  HandOffMessage read;
  if (!TakeText(data, limit, position, read.command_line) || !TakeText(data, limit, position, read.startup_folder) ||
      !TakeText(data, limit, position, read.programs_folder) || !TakeText(data, limit, position, read.desktop_folder) ||
      position != limit) {
    return false;
  }
  for (std::size_t i = 0; i < kHandOffPasswordUnits; ++i) {
    read.password_block[i] = char16_t(data[limit + 2 * i] | data[limit + 2 * i + 1] << 8);
  }
  out.command_line.swap(read.command_line);
  out.startup_folder.swap(read.startup_folder);
  out.programs_folder.swap(read.programs_folder);
  out.desktop_folder.swap(read.desktop_folder);
  for (std::size_t i = 0; i < kHandOffPasswordUnits; ++i) out.password_block[i] = read.password_block[i];
  WipeMemory(read.password_block, sizeof read.password_block);
  return true;
}

WideString ElevatedChildParameters(std::uint32_t parent_id, const WideString& destination,
                                   const WideString& setup_parameters) {
  return u"-el" + UIntToText(parent_id) + u" -s2 \"-d" + destination + u"\" \"-sp" + setup_parameters + u"\"";
}

WideString HandOffPipeName(const WideString& suffix) { return u"\\\\.\\pipe\\zorvexsfxpipe" + suffix; }

}  // namespace zvx
