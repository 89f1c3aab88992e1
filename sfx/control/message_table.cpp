#include "sfx/control/message_table.h"

#include "common/localized_string.h"
#include "sfx/control/string_ids.h"

namespace zvx {

void SfxMessageOutput::OutputMessage(const ErrorMessage& m) {
  if (m.code == kMsgWrongPasswordBox) {
    ui_.ShowErrorBox(WrongPasswordText(m), LocalizedString(IDS_ERROR));
    return;
  }
  const Array<WideString> lines = MessageLines(m);
  for (const WideString& line : lines) ui_.ReportErrorText(line);
  // The process ends right after this report: the log would be gone before
  // anyone could read it.
  if (m.code == kMsgOutOfMemory && !lines.empty()) ui_.ShowErrorBox(lines.front(), LocalizedString(IDS_ERROR));
}

bool SfxMessageOutput::AskRetryWrite(const WideString& name, const WideString& system_text) {
  WideString text = FormatText(LocalizedString(IDS_WRITEERROR), LeftToRightName(name));
  if (!system_text.empty()) {
    text += u'\n';
    text += system_text;
  }
  return ui_.AskRetryBox(text, LocalizedString(IDS_ERROR));
}

}  // namespace zvx
