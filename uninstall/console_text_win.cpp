#include <windows.h>

#include "uninstall/console_text_win.h"

#include <vector>

#include "common/paths.h"
#include "common/win_text.h"

namespace zvx {

bool SystemConsoleText::Encode(const WideString& text, NarrowString& out) {
  out.clear();
  if (text.empty()) return true;
  // The interpreter reads the batch in the console's code page, which starts
  // as the OEM one.
  const UINT page = GetOEMCP();
  BOOL lossy = FALSE;
  const int n = int(text.size());
  const int needed = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, WinText(text), n, nullptr, 0, nullptr, &lossy);
  if (needed <= 0 || lossy) return false;
  out.assign(std::size_t(needed), '\0');
  lossy = FALSE;
  if (WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, WinText(text), n, &out[0], needed, nullptr, &lossy) != needed ||
      lossy) {
    return false;
  }
  // Whatever the flags, only a text that reads back as it was counts.
  std::vector<wchar_t> back(text.size() + 1);
  const int units = MultiByteToWideChar(page, 0, out.data(), needed, back.data(), int(back.size()));
  return units == n && WideString(reinterpret_cast<const char16_t*>(back.data()), std::size_t(units)) == text;
}

WideString SystemConsoleText::ShortForm(const WideString& path) {
  // A plain name ending in a dot or space would give its trimmed twin's form.
  WideString asked = path;
  if (NeedsExtendedForm(path) && !ExtendedFormOf(path, asked)) return WideString();
  const DWORD needed = GetShortPathNameW(WinText(asked), nullptr, 0);
  if (needed == 0) return WideString();
  std::vector<wchar_t> buffer(needed + 1);
  const DWORD length = GetShortPathNameW(WinText(asked), buffer.data(), DWORD(buffer.size()));
  if (length == 0 || length >= buffer.size()) return WideString();
  WideString form(reinterpret_cast<const char16_t*>(buffer.data()), length);
  if (form.compare(0, 4, u"\\\\?\\") == 0 && asked.compare(0, 4, u"\\\\?\\") == 0) form.erase(0, 4);
  return form;
}

}  // namespace zvx
