#include <windows.h>
#include <richedit.h>
#include <shellapi.h>

#include "common/dialog_language_win.h"
#include "common/localized_string.h"
#include "common/paths.h"
#include "common/strings.h"
#include "common/system_library.h"
#include "common/win_text.h"
#include "sfx/control/dialog_ids.h"
#include "sfx/control/html_viewer_win.h"
#include "sfx/control/prompts_win.h"
#include "sfx/control/string_ids.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

HINSTANCE Module() { return GetModuleHandleW(nullptr); }

WideString ItemText(HWND dialog, int id) {
  const int length = GetWindowTextLengthW(GetDlgItem(dialog, id));
  WideString text(std::size_t(length > 0 ? length : 0) + 1, u'\0');
  const int copied = GetDlgItemTextW(dialog, id, WinText(text), length + 1);
  text.resize(std::size_t(copied > 0 ? copied : 0));
  return text;
}

void SetItemText(HWND dialog, int id, const WideString& text) { SetDlgItemTextW(dialog, id, WinText(text)); }

// The user's thousands separator, read once.
const wchar_t* ThousandSeparator() {
  static wchar_t separator[2] = {};
  static bool read = false;
  if (!read) {
    wchar_t buffer[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8) > 0) separator[0] = buffer[0];
    read = true;
  }
  return separator;
}

WideString TimeText(FILETIME utc_file_time) {
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&utc_file_time, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return WideString();
  }
  wchar_t date[80] = {}, time[80] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &local, nullptr, date, 80);
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 80);
  return FromWinText(date) + u' ' + FromWinText(time);
}

struct ReplaceDialogData {
  const WideString* name;
  std::uint64_t new_size;
  TimeValue new_time;
  HICON icon;
};

void InitReplaceDialog(HWND dialog, ReplaceDialogData& data) {
  WideString shown = *data.name;
  for (char16_t& c : shown) {
    if (c == u'/') c = u'\\';
  }
  SetItemText(dialog, IDC_OWRPATH, shown);
  SHFILEINFOW info = {};
  if (SHGetFileInfoW(WinText(*data.name), 0, &info, sizeof info, SHGFI_ICON) != 0 && info.hIcon != nullptr) {
    data.icon = info.hIcon;
    SendDlgItemMessageW(dialog, IDC_OWROLDICON, STM_SETICON, WPARAM(info.hIcon), 0);
    SendDlgItemMessageW(dialog, IDC_OWRNEWICON, STM_SETICON, WPARAM(info.hIcon), 0);
  }
  const WideString modified_on = WideString(LocalizedString(IDS_MODIFIEDON)) + u' ';
  bool existing_is_folder = false;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(WinText(*data.name), &found);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    existing_is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!existing_is_folder) {
      SetItemText(dialog, IDC_OWROLDSIZE,
                  ReplaceSizeText((std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow));
    }
    SetItemText(dialog, IDC_OWROLDTIME, modified_on + TimeText(found.ftLastWriteTime));
  }
  if (!(existing_is_folder && data.new_size == 0)) SetItemText(dialog, IDC_OWRNEWSIZE, ReplaceSizeText(data.new_size));
  SetItemText(dialog, IDC_OWRNEWTIME, modified_on + ReplaceTimeText(data.new_time));
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogLanguageHook(dialog, message, wparam, "REPLACEFILEDLG");
  auto* data = reinterpret_cast<ReplaceDialogData*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      InitReplaceDialog(dialog, *reinterpret_cast<ReplaceDialogData*>(lparam));
      SetFocus(GetDlgItem(dialog, IDC_OWRYES));
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      static const struct {
        int id;
        int result;
      } kAnswers[] = {{IDC_OWRYES, 0},  {IDC_OWRNO, 1},     {IDC_OWRALL, 2},  {IDC_OWRNOALL, 3},
                      {IDC_OWRRENAME, 4}, {IDC_OWRCANCEL, 6}, {IDCANCEL, 6}};
      for (const auto& answer : kAnswers) {
        if (LOWORD(wparam) == answer.id) {
          EndDialog(dialog, answer.result);
          return TRUE;
        }
      }
      return FALSE;
    }
    case WM_DESTROY:
      if (data != nullptr && data->icon != nullptr) {
        DestroyIcon(data->icon);
        data->icon = nullptr;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK RenameDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogLanguageHook(dialog, message, wparam, "RENAMEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      const WideString name = NameOf(*reinterpret_cast<WideString*>(lparam));
      SetItemText(dialog, IDC_RENAMEOLD, name);
      SetItemText(dialog, IDC_RENAMENEW, name);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        *reinterpret_cast<WideString*>(GetWindowLongPtrW(dialog, DWLP_USER)) = ItemText(dialog, IDC_RENAMENEW);
        EndDialog(dialog, IDOK);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

struct PasswordDialogData {
  const WideString* entry_name;
  ProtectedPassword* typed;
};

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogLanguageHook(dialog, message, wparam, "GETPASSWORD1");
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      SetItemText(dialog, IDC_PASSWORDNAME, *reinterpret_cast<PasswordDialogData*>(lparam)->entry_name);
      SendDlgItemMessageW(dialog, IDC_PASSWORDEDIT, EM_LIMITTEXT, ProtectedPassword::kUnits - 1, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        auto* data = reinterpret_cast<PasswordDialogData*>(GetWindowLongPtrW(dialog, DWLP_USER));
        wchar_t buffer[ProtectedPassword::kUnits] = {};
        GetDlgItemTextW(dialog, IDC_PASSWORDEDIT, buffer, int(ProtectedPassword::kUnits));
        data->typed->Set(reinterpret_cast<const char16_t*>(buffer));
        WipeMemory(buffer, sizeof buffer);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

constexpr UINT kScrollToTop = WM_APP + 1;

struct LicenceDialogData {
  const SfxSettings* settings;
  HtmlViewer viewer;
};

INT_PTR CALLBACK LicenceDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogLanguageHook(dialog, message, wparam, "LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      auto& data = *reinterpret_cast<LicenceDialogData*>(lparam);
      const SfxSettings& settings = *data.settings;
      SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(LoadIconW(Module(), MAKEINTRESOURCEW(100))));
      SendDlgItemMessageW(dialog, IDC_LICENSEBITMAP, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(LoadSideBitmap()));
      if (!settings.license_title.empty()) SetWindowTextW(dialog, WinText(settings.license_title));
      HWND text = GetDlgItem(dialog, IDC_LICENSETEXT);
      SendMessageW(text, EM_EXLIMITTEXT, 0, 0x10000);
      SendMessageW(text, EM_SETBKGNDCOLOR, 0, LPARAM(GetSysColor(COLOR_BTNFACE)));
      // The plain form is on the control at once, and stays there unless
      // the browser shows the agreement itself.
      data.viewer.ShowHtml(text, settings.license_text);
      // The agreement is read from its beginning; the control scrolls to its
      // caret once shown, so this waits until then.
      PostMessageW(dialog, kScrollToTop, 0, 0);
      SetForegroundWindow(dialog);
      SetFocus(GetDlgItem(dialog, IDOK));
      return FALSE;
    }
    case kScrollToTop: {
      HWND text = GetDlgItem(dialog, IDC_LICENSETEXT);
      SendMessageW(text, EM_SETSEL, 0, 0);
      SendMessageW(text, WM_VSCROLL, SB_TOP, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wparam) == IDOK ? 1 : 0);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (auto* data = reinterpret_cast<LicenceDialogData*>(GetWindowLongPtrW(dialog, DWLP_USER))) {
        data->viewer.DestroyViewer();
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

WideString ReplaceSizeText(std::uint64_t size) {
  wchar_t digits[24] = {};
  int n = 23;
  do {
    digits[--n] = wchar_t(L'0' + size % 10);
    size /= 10;
  } while (size != 0);
  NUMBERFMTW format = {};
  format.NumDigits = 0;
  format.Grouping = 3;
  wchar_t decimal[] = L".";
  format.lpDecimalSep = decimal;
  format.lpThousandSep = const_cast<wchar_t*>(ThousandSeparator());
  format.NegativeOrder = 1;
  wchar_t out[64] = {};
  if (GetNumberFormatW(LOCALE_USER_DEFAULT, 0, digits + n, &format, out, 64) == 0) {
    return FromWinText(digits + n) + u' ' + LocalizedString(IDS_BYTES);
  }
  return FromWinText(out) + u' ' + LocalizedString(IDS_BYTES);
}

WideString ReplaceTimeText(TimeValue time) {
  if (time == 0) return WideString();
  const std::uint64_t ticks = time / 100;
  FILETIME file_time;
  file_time.dwLowDateTime = DWORD(ticks);
  file_time.dwHighDateTime = DWORD(ticks >> 32);
  return TimeText(file_time);
}

int AskReplace(void* owner, const SfxSettings& settings, SfxRunState& state, WideString& name,
               std::uint64_t new_size, TimeValue new_time) {
  if (settings.overwrite_mode == OverwriteMode::Always) return 0;
  if (settings.overwrite_mode == OverwriteMode::Never) return 1;
  for (;;) {
    ReplaceDialogData data = {&name, new_size, new_time, nullptr};
    INT_PTR result = DialogBoxParamW(Module(), L"REPLACEFILEDLG", static_cast<HWND>(owner), ReplaceDialogProc,
                                     reinterpret_cast<LPARAM>(&data));
    if (result == 4) {
      WideString typed = name;
      if (DialogBoxParamW(Module(), L"RENAMEDLG", static_cast<HWND>(owner), RenameDialogProc,
                          reinterpret_cast<LPARAM>(&typed)) != IDOK) {
        continue;  // back to the replace question
      }
      name = typed;
    } else if (result != 0 && result != 1 && result != 2 && result != 3) {
      result = 6;  // a dialog that could not be shown stops the extraction
    }
    if (result != 0 && result != 2) state.not_replaced = true;
    // Cancel here is a user break like Cancel anywhere else: without it a
    // half-extracted run would go on to its Setup program and exit 0.
    if (result == 6) state.cancel_requested = true;
    return int(result);
  }
}

bool AskPassword(void* owner, SfxSettings& settings, SfxRunState& state, ProtectedPassword& typed,
                 const WideString& entry_name, WideString& password_out) {
  char16_t buffer[ProtectedPassword::kUnits];
  if (settings.password.IsSet()) {
    settings.password.Get(buffer);
    password_out = buffer;
    WipeMemory(buffer, sizeof buffer);
    return true;
  }
  PasswordDialogData data = {&entry_name, &typed};
  if (DialogBoxParamW(Module(), L"GETPASSWORD1", static_cast<HWND>(owner), PasswordDialogProc,
                      reinterpret_cast<LPARAM>(&data)) != 1) {
    if (!password_out.empty()) WipeMemory(&password_out[0], password_out.size() * sizeof(char16_t));
    password_out.clear();
    state.cancel_requested = true;
    return false;
  }
  typed.Get(buffer);
  password_out = buffer;
  if (buffer[0] != 0) settings.password.Set(buffer);
  WipeMemory(buffer, sizeof buffer);
  return true;
}

bool ShowLicence(const SfxSettings& settings) {
  LoadSystemLibrary(u"riched20.dll");  // the text area's class
  LicenceDialogData data = {&settings, {}};
  return DialogBoxParamW(Module(), L"LICENSEDLG", nullptr, LicenceDialogProc, reinterpret_cast<LPARAM>(&data)) == 1;
}

}  // namespace zvx
