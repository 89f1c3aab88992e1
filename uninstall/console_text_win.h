// The system's side of ConsoleText: the OEM code page without best fit, and
// short names from the file system.
#pragma once

#include "uninstall/self_delete_batch.h"

namespace zvx {

class SystemConsoleText : public ConsoleText {
 public:
  bool Encode(const WideString& text, NarrowString& out) override;
  WideString ShortForm(const WideString& path) override;
};

}  // namespace zvx
