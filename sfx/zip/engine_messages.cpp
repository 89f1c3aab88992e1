/*
 * Turns an engine error message into the log lines shown for it. MessageLines formats a few codes
 * by hand and looks the rest up in kRows, where each row pairs a string-table text with the
 * message texts that fill it. FormatRow does that filling and wraps each name with
 * LeftToRightName. Lines that come out empty are dropped before returning. WrongPasswordText
 * builds the password box's text on its own.
 */
#include "sfx/zip/engine_messages.h"

#include "common/language_file.h"
#include "common/localized_string.h"

namespace zvx {

WideString LeftToRightName(const WideString& name) {
  // An empty name is returned as it is, so no embedding marks are added around nothing.
  if (!ProcessLanguageTable().rtl() || name.empty()) return name;
  return u"\u202A" + name + u"\u202C";
}

namespace {

// Which of the message's texts fill a row's text: none, text 0, text 1, or texts 1 and 2.
enum class Args { kNone, kFirst, kSecond, kSecondThird };

struct Row {
  std::uint32_t code;
  std::uint32_t text_id;
  Args args;
};

// Codes whose line is one string-table text formatted with some arguments.
// Text ids the module's table lacks give an empty text (no line) unless a
// language file supplies one; those and the codes without a name stay numbers.
constexpr Row kRows[] = {
    {kMsgCrcFailed, IDS_EXTRCRCFAILED, Args::kSecond},
    {kMsgEncryptedCrcFailed, IDS_ENCRCRCFAILED, Args::kSecond},
    {kMsgPackedCrcFailed, IDS_PACKEDDATACRCFAILED, Args::kSecond},
    {kMsgWrongFilePassword, IDS_WRONGFILEPASSWORD, Args::kSecond},
    {kMsgOutOfMemory, IDS_OUTOFMEMORYERROR, Args::kNone},
    {kMsgCannotOpen, IDS_CANNOTOPEN, Args::kSecond},
    {kMsgCannotCreate, IDS_CANNOTCREATE, Args::kSecond},
    {kMsgCloseError, IDS_CLOSEERROR, Args::kNone},
    {kMsgSeekError, 516, Args::kNone},
    {kMsgReadError, IDS_READERROR, Args::kSecond},
    {kMsgWriteError, IDS_WRITEERROR, Args::kSecond},
    {kMsgCopyError, IDS_COPYERROR, Args::kSecondThird},
    {kMsgCannotMakeFolder, IDS_CANNOTMKDIR, Args::kSecond},
    {kMsgSymlinkError, IDS_CANNOTCREATELNKS, Args::kSecond},
    {kMsgHardlinkError, IDS_CANNOTCREATELNKH, Args::kFirst},
    {kMsgLinkTargetFirst, IDS_ERRLNKTARGET, Args::kNone},
    {kMsgNeedAdmin, IDS_NEEDADMIN, Args::kNone},
    {kMsgArchiveCorrupt, IDS_ARCBROKEN, Args::kNone},
    {kMsgHeaderCorrupt, IDS_HEADERBROKEN, Args::kNone},
    {kMsgMainHeaderCorrupt, IDS_MAINHEADERBROKEN, Args::kNone},
    {kMsgFileHeaderCorrupt, IDS_FILEHEADERBROKEN, Args::kSecond},
    {29, 1135, Args::kNone},
    {30, 1136, Args::kNone},
    {31, 1137, Args::kSecond},
    {kMsgUnknownMethod, IDS_UNKNOWNMETHOD, Args::kSecond},
    {kMsgUnexpectedEnd, IDS_UNEXPEOF, Args::kNone},
    {kMsgBadArchive, IDS_BADARCHIVE, Args::kNone},
    {kMsgCommentCorrupt, IDS_CMTBROKEN, Args::kNone},
    {61, 1030, Args::kSecond},
    {kMsgNoFiles, 835, Args::kNone},
    {kMsgVolumeAbsent, IDS_CANNOTFINDVOL, Args::kNone},
    {120, 1110, Args::kNone},
};

// For example, a kSecondThird row formats its text with Text(1) and then Text(2), each wrapped
// left to right.
WideString FormatRow(const Row& row, const ErrorMessage& m) {
  const char16_t* text = LocalizedString(row.text_id);
  switch (row.args) {
    case Args::kNone:
      return FormatText(text);
    case Args::kFirst:
      return FormatText(text, LeftToRightName(m.Text(0)));
    case Args::kSecond:
      return FormatText(text, LeftToRightName(m.Text(1)));
    case Args::kSecondThird:
      return FormatText(text, LeftToRightName(m.Text(1)), LeftToRightName(m.Text(2)));
  }
  // Reached only with an args value outside the enum; the empty result is dropped by MessageLines.
  return WideString();
}

}  // namespace

Array<WideString> MessageLines(const ErrorMessage& m) {
  Array<WideString> lines;
  switch (m.code) {
    case kMsgText:
    case kMsgGeneral:
      // The message text goes through %ls rather than being used as the format, so any % in it
      // stays literal.
      lines.push_back(FormatText(u"%ls", m.Text(0)));
      break;
    case kMsgUnknownEncryption: {
      WideString method = FormatText(LocalizedString(IDS_UNKENCMETHOD), LeftToRightName(m.Text(1)));
      if (method.size() > 255) method.resize(255);  // formatted into 256 units
      lines.push_back(FormatText(u"%s: %s", method, m.Text(2)));
      break;
    }
    case kMsgDictionaryMemory:
      // Number(0) is cut to 32 bits for the text, and a second line follows with the 64-bit
      // suggestion.
      lines.push_back(FormatText(LocalizedString(IDS_EXTRDICTOUTMEM), std::uint32_t(m.Number(0))));
      lines.push_back(FormatText(LocalizedString(IDS_SUGGEST64BIT)));
      break;
    default:
      // Every row whose code matches adds a line; a code with no row adds none.
      for (const Row& row : kRows) {
        if (row.code == m.code) lines.push_back(FormatRow(row, m));
      }
      break;
  }
  Array<WideString> shown;
  // A row whose text id has no text formats to an empty string and is left out here.
  for (WideString& line : lines) {
    if (!line.empty()) shown.push_back(std::move(line));
  }
  return shown;
}

WideString WrongPasswordText(const ErrorMessage& m) {
  // The text naming the entry is used only when Text(1) is non-empty; otherwise the general
  // wrong-password text is used.
  return !m.Text(1).empty() ? FormatText(LocalizedString(IDS_WRONGFILEPASSWORD), LeftToRightName(m.Text(1)))
                            : WideString(LocalizedString(IDS_WRONGPASSWORD));
}

}  // namespace zvx
