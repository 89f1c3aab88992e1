// The licence agreement "LICENSEDLG": the script's License text beside the
// side picture, to accept or decline.
#include <windows.h>
// After windows.h, which it needs.
#include <richedit.h>

#include "common/dialog_language_win.h"
#include "common/system_library.h"
#include "common/win_text.h"
#include "sfx/control/dialog_ids.h"
#include "sfx/control/html_viewer_win.h"
#include "sfx/control/prompts_win.h"
#include "sfx/control/side_picture_win.h"

namespace zvx {

namespace {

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
      SendMessageW(dialog, WM_SETICON, ICON_BIG,
                   LPARAM(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MODULE))));
      ScaleDialogBitmaps(dialog);
      KeepPictureUnmirrored(GetDlgItem(dialog, IDC_LICENSEBITMAP));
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

bool ShowLicence(const SfxSettings& settings) {
  LoadSystemLibrary(u"riched20.dll");  // the text area's class
  LicenceDialogData data = {&settings, {}};
  return DialogBoxParamW(GetModuleHandleW(nullptr), L"LICENSEDLG", nullptr, LicenceDialogProc,
                         reinterpret_cast<LPARAM>(&data)) == 1;
}

}  // namespace zvx
