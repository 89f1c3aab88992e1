// The replace question "REPLACEFILEDLG": the existing file against the one
// in the archive, with its answers.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "common/dialog_language_win.h"
#include "common/localized_string.h"
#include "common/paths.h"
#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/dialog_ids.h"
#include "sfx/control/dialog_items_win.h"
#include "sfx/control/message_table.h"
#include "sfx/control/prompts_win.h"
#include "sfx/control/string_ids.h"
#include "sfx/zip/extraction_ui.h"

namespace zvx {

namespace {

// The user's thousands separator, read once.
const wchar_t* ThousandSeparator() {
  // The separator keeps two units so it always ends in a 0. Only the locale's first unit is taken,
  // and a failed query leaves it empty, which gives digits with no grouping. The locale is read on
  // the first call only.
  static wchar_t separator[2] = {};
  static bool read = false;
  if (!read) {
    wchar_t buffer[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8) > 0) separator[0] = buffer[0];
    read = true;
  }
  return separator;
}

// Converts UTC to local time in the current time zone, then joins the user's short date and a time
// without seconds with one space. A failed conversion gives empty text.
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

// name points at ShowReplaceDialog's argument, and the struct lives on that function's stack for
// the modal loop. icon is the shell's icon, which this dialog owns and destroys on WM_DESTROY.
struct ReplaceDialogData {
  const WideString* name;
  std::uint64_t new_size;
  TimeValue new_time;
  HICON icon;
};

// Slashes become backslashes only for display; the shell and find lookups use the name as given.
// The same icon is shown for both files.
void InitReplaceDialog(HWND dialog, ReplaceDialogData& data) {
  WideString shown = *data.name;
  for (char16_t& c : shown) {
    if (c == u'/') c = u'\\';
  }
  SetItemText(dialog, IDC_OWRPATH, LeftToRightName(shown));
  SHFILEINFOW info = {};
  // With attributes 0 and no SHGFI_USEFILEATTRIBUTES, the shell looks at the file on disk, so a
  // missing file gets no icon.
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
      // The two halves join into 64 bits: high 1 and low 5 give 4294967301.
      SetItemText(dialog, IDC_OWROLDSIZE,
                  ReplaceSizeText((std::uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow));
    }
    SetItemText(dialog, IDC_OWROLDTIME, modified_on + TimeText(found.ftLastWriteTime));
  }
  // The new size is hidden only when the existing entry is a folder and the archive's entry has
  // zero bytes.
  if (!(existing_is_folder && data.new_size == 0)) SetItemText(dialog, IDC_OWRNEWSIZE, ReplaceSizeText(data.new_size));
  SetItemText(dialog, IDC_OWRNEWTIME, modified_on + ReplaceTimeText(data.new_time));
}

INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogLanguageHook(dialog, message, wparam, "REPLACEFILEDLG");
  // DWLP_USER starts as zero, so data is null until WM_INITDIALOG stores lparam. WM_DESTROY checks
  // for that.
  auto* data = reinterpret_cast<ReplaceDialogData*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      InitReplaceDialog(dialog, *reinterpret_cast<ReplaceDialogData*>(lparam));
      SetFocus(GetDlgItem(dialog, IDC_OWRYES));
      // FALSE stops the system from moving the focus to the first control after SetFocus.
      return FALSE;  // the focus is set
    case WM_COMMAND: {
      // IDCANCEL, from Escape or the close box, counts as Cancel. Rename only returns
      // ReplaceRenamed, and the caller asks for the name.
      static const struct {
        int id;
        int result;
      } kAnswers[] = {{IDC_OWRYES, ReplaceYes},    {IDC_OWRNO, ReplaceNo},          {IDC_OWRALL, ReplaceAll},
                      {IDC_OWRNOALL, ReplaceNone}, {IDC_OWRRENAME, ReplaceRenamed}, {IDC_OWRCANCEL, ReplaceCancel},
                      {IDCANCEL, ReplaceCancel}};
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
        // Cleared so that a repeated WM_DESTROY cannot destroy the icon twice.
        data->icon = nullptr;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// Digits are written right to left, ending at index 23. The largest 64-bit value has 20 digits, so
// n never drops below 3. GetNumberFormatW then groups them by threes with the user's separator and
// no decimals, so 1234567 becomes 1,234,567 when the separator is a comma. If formatting fails,
// the bare digits are used.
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
  // Zero means no time is known and shows nothing. Otherwise the value is divided by 100 to give
  // FILETIME's 100 ns ticks, so one second, 1000000000, becomes 10000000 ticks.
  if (time == 0) return WideString();
  const std::uint64_t ticks = time / 100;
  FILETIME file_time;
  file_time.dwLowDateTime = DWORD(ticks);
  file_time.dwHighDateTime = DWORD(ticks >> 32);
  return TimeText(file_time);
}

// Returns the kAnswers result of the button pressed. DialogBoxParamW returns 0 for a bad owner and
// -1 for other failures.
int ShowReplaceDialog(void* owner, const WideString& name, std::uint64_t new_size, TimeValue new_time) {
  ReplaceDialogData data = {&name, new_size, new_time, nullptr};
  return int(DialogBoxParamW(GetModuleHandleW(nullptr), L"REPLACEFILEDLG", static_cast<HWND>(owner), ReplaceDialogProc,
                             reinterpret_cast<LPARAM>(&data)));
}

}  // namespace zvx
