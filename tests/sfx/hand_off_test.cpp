// The hand-off message of the elevated restart: its exact bytes and a reader
// that never trusts the lengths it is given.
#include "sfx/control/hand_off.h"
#include "sfx/control/run_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zvx {
namespace {

// Sample covers a non-ASCII command line, an empty programs folder and a desktop folder ending in
// a CJK unit. The password "pw" with its terminator fills the first three units of the 512-unit
// block, and unit 511 is set so the block's last two bytes can be checked.
HandOffMessage Sample() {
  HandOffMessage message;
  message.command_line = u"\"C:\\x\\setup.exe\" -p\u00e9t\u00e9";
  message.startup_folder = u"C:\\S";
  message.programs_folder = u"";
  message.desktop_folder = u"D\u4e2d";
  const char16_t password[] = u"pw";
  std::memcpy(message.password_block, password, sizeof password);
  message.password_block[511] = 0x1234;
  return message;
}

// PutLength writes a length field as two little-endian 32-bit halves at offset at, low half first;
// each text's 8-byte field comes just before its units.
void PutLength(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t low, std::uint32_t high) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<unsigned char>(low >> (8 * i));
    bytes[at + 4 + i] = static_cast<unsigned char>(high >> (8 * i));
  }
}

TEST(HandOff, WireFormatAndRoundTrip) {
  const HandOffMessage message = Sample();
  const NarrowString wire = SerializeHandOff(message);
  const std::vector<unsigned char> bytes(wire.begin(), wire.end());
  const std::size_t l1 = message.command_line.size();
  // Four 8-byte lengths, then 2 bytes per unit of the four texts (the command line, 4 for "C:\S",
  // 0 for the empty folder, 2 for the desktop folder), then the 1024-byte block.
  ASSERT_EQ(bytes.size(), 4 * 8 + 2 * (l1 + 4 + 0 + 2) + 1024);
  // 32-bit count, 32-bit zero, UTF-16LE units without a terminator.
  EXPECT_EQ(bytes[0], l1);
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 1, bytes.begin() + 8), std::vector<unsigned char>(7, 0));
  EXPECT_EQ(bytes[8], '"');
  EXPECT_EQ(bytes[9], 0);
  // The second length follows the first 8-byte field and the command line's 2 bytes per unit; its
  // own text starts 8 bytes later, so 'C' sits at second + 8.
  const std::size_t second = 8 + 2 * l1;
  EXPECT_EQ(bytes[second], 4);
  EXPECT_EQ(bytes[second + 8], 'C');
  // The desktop folder's CJK unit, low byte first, then the block at end - 1024.
  const std::size_t block = bytes.size() - 1024;
  EXPECT_EQ(bytes[block - 2], 0x2d);
  EXPECT_EQ(bytes[block - 1], 0x4e);
  EXPECT_EQ(bytes[block], 'p');
  EXPECT_EQ(bytes[block + 1022], 0x34);
  EXPECT_EQ(bytes[block + 1023], 0x12);

  HandOffMessage read;
  // The round trip must return each text and all 1024 block bytes unchanged.
  ASSERT_TRUE(ParseHandOff(bytes.data(), bytes.size(), read));
  EXPECT_EQ(read.command_line, message.command_line);
  EXPECT_EQ(read.startup_folder, message.startup_folder);
  EXPECT_EQ(read.programs_folder, message.programs_folder);
  EXPECT_EQ(read.desktop_folder, message.desktop_folder);
  EXPECT_EQ(std::memcmp(read.password_block, message.password_block, 1024), 0);

  // The high half of a length is not looked at.
  std::vector<unsigned char> high = bytes;
  PutLength(high, 0, std::uint32_t(l1), 0xFFFFFFFFu);
  ASSERT_TRUE(ParseHandOff(high.data(), high.size(), read));
  EXPECT_EQ(read.command_line, message.command_line);
}

// Every case must be refused; a refused parse leaves command_line as it was but clears the first
// password unit, which each case first sets to 'x'.
TEST(HandOff, RefusesWhatItCannotReadWhole) {
  const NarrowString wire = SerializeHandOff(Sample());
  const std::vector<unsigned char> good(wire.begin(), wire.end());
  const std::size_t l1 = Sample().command_line.size();
  const std::size_t second = 8 + 2 * l1;
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  // 1022 bytes cannot hold the block; 1024 bytes hold the block and no length fields at all.
  cases.push_back({"shorter than the password block", std::vector<unsigned char>(1022, 0)});
  cases.push_back({"only the password block", std::vector<unsigned char>(1024, 0)});
  cases.push_back({"odd size", good});
  cases.back().bytes.push_back(0);
  cases.push_back({"cut by one unit", std::vector<unsigned char>(good.begin(), good.end() - 2)});
  cases.push_back({"a spare unit before the block", good});
  // Two inserted bytes leave one unit that no length accounts for, so surplus data is refused as
  // well as missing data.
  cases.back().bytes.insert(cases.back().bytes.end() - 1024, {0, 0});
  // These lengths run from one past the real count to the top of the 32-bit range, where doubling
  // a unit count to a byte count no longer fits in 32 bits.
  for (std::uint32_t length : {std::uint32_t(l1 + 1), 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    cases.push_back({"first length too large", good});
    PutLength(cases.back().bytes, 0, length, 0);
  }
  // A length that would reach into the password block, not past the data.
  cases.push_back({"last text runs into the block", good});
  // The fourth length field sits before the desktop folder's 4 bytes and the block; 102 units need
  // 204 bytes, which would fit only by reading into the block.
  const std::size_t last = good.size() - 1024 - 2 * 2 - 8;
  PutLength(cases.back().bytes, last, 2 + 100, 0);
  cases.push_back({"second length too large", good});
  // 0x10000 units would be 131072 bytes, more than the whole message.
  PutLength(cases.back().bytes, second, 0x10000, 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOffMessage read;
    read.command_line = u"kept";
    read.password_block[0] = u'x';
    // A copy of exactly the received size, so ASan sees any read past it.
    std::vector<unsigned char> exact(c.bytes);
    // An empty case is passed as a null pointer with size zero.
    EXPECT_FALSE(ParseHandOff(exact.empty() ? nullptr : exact.data(), exact.size(), read));
    EXPECT_EQ(read.command_line, u"kept");
    EXPECT_EQ(read.password_block[0], 0);
  }
}

TEST(HandOff, ChildParametersAndPipeName) {
  // The number follows -el; -s2 is used when not silent, bare -s when silent; the destination and
  // the setup parameters each go inside their own quoted -d and -sp switch.
  EXPECT_EQ(ElevatedChildParameters(1234, false, u"C:\\Program Files\\App", u""),
            u"-el1234 -s2 \"-dC:\\Program Files\\App\" \"-sp\"");
  // A first copy that ran fully silent starts a fully silent copy.
  EXPECT_EQ(ElevatedChildParameters(4294967295u, true, u"D:\\x", u"/q /norestart"),
            u"-el4294967295 -s \"-dD:\\x\" \"-sp/q /norestart\"");
  EXPECT_EQ(HandOffPipeName(u"77"), u"\\\\.\\pipe\\zorvexsfxpipe77");
}

TEST(HandOff, ChildParametersComeBackExactly) {
  struct Case {
    const char16_t* destination;
    const char16_t* setup_parameters;
  } cases[] = {
      {u"C:\\a b", u"/D=\"C:\\a b\""},
      {u"C:\\q\"uote", u"\"\""},
      {u"C:\\end\\", u"x \"y\" -s -d\"z\" -pw"},
      {u"", u"\""},
  };
  for (const Case& c : cases) {
    for (bool silent : {false, true}) {
      SfxSettings read;
      // A leading program name makes this a whole command line. Quotes, spaces, a trailing
      // backslash and text that looks like switches must all come back unchanged.
      ReadModuleSwitches(u"zipstub.exe " + ElevatedChildParameters(42, silent, c.destination, c.setup_parameters),
                         read);
      EXPECT_EQ(read.destination, WideString(c.destination));
      EXPECT_EQ(read.setup_parameters, WideString(c.setup_parameters));
      // -s reads back as silent mode 1 and unattended, -s2 as mode 2.
      EXPECT_EQ(read.silent_mode, silent ? 1 : 2);
      EXPECT_EQ(read.unattended, silent);
      EXPECT_TRUE(read.elevated_child);
      EXPECT_EQ(read.hand_off_suffix, u"42");
      EXPECT_FALSE(read.password.IsSet());
    }
  }
}

}  // namespace
}  // namespace zvx
