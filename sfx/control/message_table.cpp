#include "sfx/control/message_table.h"

#include "common/language_file.h"
#include "common/localized_string.h"
#include "sfx/control/string_ids.h"

namespace zvx {

WideString LeftToRightName(const WideString& name) {
  if (!ProcessLanguageTable().rtl() || name.empty()) return name;
  return u"\u202A" + name + u"\u202C";
}


namespace {

enum class Args { None, First, Second, SecondThird };

struct Row {
  std::uint32_t code;
  std::uint32_t text_id;
  Args args;
};

// Codes whose line is one string-table text formatted with some arguments.
// Text ids the module's table lacks give an empty text (no line) unless a
// language file supplies one.
constexpr Row kRows[] = {
    {3, IDS_EXTRCRCFAILED, Args::Second},
    {4, IDS_ENCRCRCFAILED, Args::Second},
    {5, IDS_PACKEDDATACRCFAILED, Args::Second},
    {6, IDS_WRONGFILEPASSWORD, Args::Second},
    {7, IDS_OUTOFMEMORYERROR, Args::None},
    {8, IDS_CANNOTOPEN, Args::Second},
    {9, IDS_CANNOTCREATE, Args::Second},
    {10, IDS_CLOSEERROR, Args::None},
    {11, 516, Args::None},
    {12, IDS_READERROR, Args::Second},
    {13, IDS_WRITEERROR, Args::Second},
    {18, IDS_COPYERROR, Args::SecondThird},
    {20, IDS_CANNOTMKDIR, Args::Second},
    {21, IDS_CANNOTCREATELNKS, Args::Second},
    {22, IDS_CANNOTCREATELNKH, Args::First},
    {23, IDS_ERRLNKTARGET, Args::None},
    {24, IDS_NEEDADMIN, Args::None},
    {25, IDS_ARCBROKEN, Args::None},
    {26, IDS_HEADERBROKEN, Args::None},
    {27, IDS_MAINHEADERBROKEN, Args::None},
    {28, IDS_FILEHEADERBROKEN, Args::Second},
    {29, 1135, Args::None},
    {30, 1136, Args::None},
    {31, 1137, Args::Second},
    {33, IDS_UNKNOWNMETHOD, Args::Second},
    {57, IDS_UNEXPEOF, Args::None},
    {59, IDS_BADARCHIVE, Args::None},
    {60, IDS_CMTBROKEN, Args::None},
    {61, 1030, Args::Second},
    {70, 835, Args::None},
    {71, IDS_CANNOTFINDVOL, Args::None},
    {120, 1110, Args::None},
};

WideString FormatRow(const Row& row, const ErrorMessage& m) {
  const char16_t* text = LocalizedString(row.text_id);
  switch (row.args) {
    case Args::None:
      return FormatText(text);
    case Args::First:
      return FormatText(text, LeftToRightName(m.Text(0)));
    case Args::Second:
      return FormatText(text, LeftToRightName(m.Text(1)));
    case Args::SecondThird:
      return FormatText(text, LeftToRightName(m.Text(1)), LeftToRightName(m.Text(2)));
  }
  return WideString();
}

}  // namespace

std::vector<WideString> MessageLines(const ErrorMessage& m) {
  std::vector<WideString> lines;
  switch (m.code) {
    case MsgText:
    case MsgGeneral:
      lines.push_back(FormatText(u"%ls", m.Text(0)));
      break;
    case MsgUnknownEncryption: {
      WideString method = FormatText(LocalizedString(IDS_UNKENCMETHOD), LeftToRightName(m.Text(1)));
      if (method.size() > 255) method.resize(255);  // formatted into 256 units
      lines.push_back(FormatText(u"%s: %s", method, m.Text(2)));
      break;
    }
    case MsgDictionaryMemory:
      lines.push_back(FormatText(LocalizedString(IDS_EXTRDICTOUTMEM), std::uint32_t(m.Number(0))));
      lines.push_back(FormatText(LocalizedString(IDS_SUGGEST64BIT)));
      break;
    default:
      for (const Row& row : kRows) {
        if (row.code == m.code) lines.push_back(FormatRow(row, m));
      }
      break;
  }
  std::vector<WideString> shown;
  for (WideString& line : lines) {
    if (!line.empty()) shown.push_back(std::move(line));
  }
  return shown;
}

void SfxMessageOutput::OutputMessage(const ErrorMessage& m) {
  if (m.code == MsgCountError) {
    ui_.CountError();
    return;
  }
  if (m.code == MsgWrongPasswordBox) {
    ui_.ClearStoredPassword();
    const WideString text = !m.Text(1).empty() ? FormatText(LocalizedString(IDS_WRONGFILEPASSWORD), LeftToRightName(m.Text(1)))
                                                : WideString(LocalizedString(IDS_WRONGPASSWORD));
    ui_.ShowErrorBox(text, LocalizedString(IDS_ERROR));
    return;
  }
  for (const WideString& line : MessageLines(m)) ui_.ReportErrorText(line);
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
