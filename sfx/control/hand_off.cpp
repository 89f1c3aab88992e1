/*
 * Turns the hand-off message into bytes and back, and builds the elevated copy's parameter line
 * and the pipe name. Every number and UTF-16 unit is written low byte first, one byte at a time,
 * so the layout does not depend on the machine's byte order or on alignment. SerializeHandOff
 * sizes its buffer exactly before writing. ParseHandOff checks every length before it fills any
 * text, so a refused message changes nothing but the wiped password block.
 */
#include "sfx/control/hand_off.h"

#include "common/strings.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

// Writes at position and moves past what it wrote; the buffer has room.
void PutUInt32(unsigned char* out, std::size_t& position, std::uint32_t value) {
  // Low byte first: 0x01020304 is written as the bytes 04 03 02 01.
  for (int i = 0; i < 4; ++i) out[position++] = static_cast<unsigned char>(value >> (8 * i));
}

void PutUnits(unsigned char* out, std::size_t& position, const char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[position++] = static_cast<unsigned char>(units[i] & 0xFF);
    out[position++] = static_cast<unsigned char>(units[i] >> 8);
  }
}

void PutText(unsigned char* out, std::size_t& position, const WideString& text) {
  PutUInt32(out, position, std::uint32_t(text.size()));
  // The high half of the 8-byte length is always written as zero.
  PutUInt32(out, position, 0);
  PutUnits(out, position, text.data(), text.size());
}

std::uint32_t UInt32At(const unsigned char* data) {
  return std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16 |
         std::uint32_t(data[3]) << 24;
}

void UnitsAt(const unsigned char* data, std::size_t count, char16_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
}

}  // namespace

NarrowString SerializeHandOff(const HandOffMessage& message) {
  const WideString* texts[] = {&message.command_line, &message.startup_folder, &message.programs_folder,
                               &message.desktop_folder};
  // The size is exact, so the Put helpers never need to grow the buffer: a command line of 2 units
  // and three empty folders give 1024 + 12 + 3 * 8 = 1060 bytes.
  std::size_t size = kHandOffPasswordBytes;
  for (const WideString* text : texts) size += 8 + 2 * text->size();
  NarrowString out(size, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(&out[0]);
  std::size_t position = 0;
  for (const WideString* text : texts) PutText(bytes, position, *text);
  PutUnits(bytes, position, message.password_block, kHandOffPasswordUnits);
  return out;
}

bool ParseHandOff(const unsigned char* data, std::size_t size, HandOffMessage& out) {
  // Wiped first, so no part of an earlier password survives a refused message.
  WipeMemory(out.password_block, sizeof out.password_block);
  if (data == nullptr || size < kHandOffPasswordBytes || size > kHandOffMaxBytes || size % 2 != 0) return false;
  const std::size_t limit = size - kHandOffPasswordBytes;
  // First only the lengths: each text must fit before the password block
  // (compared as unit counts, so nothing can overflow), and fill it exactly.
  std::size_t starts[4], units[4];
  std::size_t position = 0;
  for (int i = 0; i < 4; ++i) {
    if (limit - position < 8) return false;
    units[i] = UInt32At(data + position);  // the high half is not looked at
    position += 8;
    // With limit 40 and position 8 after the length, at most (40 - 8) / 2 = 16 units may follow.
    if (units[i] > (limit - position) / 2) return false;
    starts[i] = position;
    position += 2 * units[i];
  }
  if (position != limit) return false;
  WideString* texts[] = {&out.command_line, &out.startup_folder, &out.programs_folder, &out.desktop_folder};
  for (int i = 0; i < 4; ++i) {
    texts[i]->resize(units[i]);
    UnitsAt(data + starts[i], units[i], &(*texts[i])[0]);
  }
  // The password always takes the last 1024 bytes and is read without a length.
  UnitsAt(data + limit, kHandOffPasswordUnits, out.password_block);
  return true;
}

namespace {

// One token that the module's switch reader gives back exactly: quoted, with
// every quote inside doubled.
void AppendQuotedSwitch(WideString& out, const char16_t* name, const WideString& value) {
  out += u" \"";
  out += name;
  // For name -d and value a"b the token is a space followed by "-da""b".
  for (char16_t c : value) {
    out += c;
    if (c == u'"') out += c;
  }
  out += u'"';
}

}  // namespace

WideString ElevatedChildParameters(std::uint32_t parent_id, bool fully_silent, const WideString& destination,
                                   const WideString& setup_parameters) {
  // Parent 1234, not fully silent, destination C:\x and empty setup parameters give -el1234 -s2
  // "-dC:\x" "-sp".
  WideString out = u"-el";
  out += UIntToText(parent_id);
  out += fully_silent ? u" -s" : u" -s2";
  AppendQuotedSwitch(out, u"-d", destination);
  AppendQuotedSwitch(out, u"-sp", setup_parameters);
  return out;
}

WideString HandOffPipeName(const WideString& suffix) { return u"\\\\.\\pipe\\zorvexsfxpipe" + suffix; }

}  // namespace zvx
