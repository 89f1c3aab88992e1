// libFuzzer target: the elevated copy's reader of the hand-off message on
// arbitrary received bytes (an exact-size copy, so reading past it shows).
// What it accepts must come back the same through the writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "sfx/control/hand_off.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "hand_off_fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);
  zvx::HandOffMessage message;
  if (!zvx::ParseHandOff(bytes.empty() ? nullptr : bytes.data(), bytes.size(), message)) return 0;
  const zvx::NarrowString wire = zvx::SerializeHandOff(message);
  const std::vector<unsigned char> again(wire.begin(), wire.end());
  Check(again.size() == size, "accepted a message of another size");
  // Equal but for the ignored high halves of the lengths.
  zvx::HandOffMessage reread;
  Check(zvx::ParseHandOff(again.data(), again.size(), reread), "refused its own message");
  Check(reread.command_line == message.command_line && reread.startup_folder == message.startup_folder &&
            reread.programs_folder == message.programs_folder && reread.desktop_folder == message.desktop_folder,
        "texts changed");
  Check(std::memcmp(reread.password_block, message.password_block, sizeof message.password_block) == 0 &&
            std::memcmp(again.data() + size - 1024, data + size - 1024, 1024) == 0,
        "password block changed");
  return 0;
}
