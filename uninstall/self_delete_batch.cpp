#include "uninstall/self_delete_batch.h"

#include "common/paths.h"
#include "common/strings.h"

namespace zvx {

namespace {

constexpr int kDeleteTries = 5;

// A batch file expands %NAME% and drops a lone %, even between quotes; a
// doubled % stands for itself. Folder names may hold %.
WideString BatchLiteral(const WideString& path) {
  WideString out;
  for (char16_t c : path) {
    out += c;
    if (c == u'%') out += c;
  }
  return out;
}

}  // namespace

WideString SelfDeleteBatchText(const WideString& program_path, const WideString& folder_path,
                               const WideString& batch_path, bool silent) {
  const WideString program = BatchLiteral(program_path), folder = BatchLiteral(folder_path),
                   batch = BatchLiteral(batch_path);
  WideString text = FormatText(u"\"%s\" /wait\r\n", program);
  for (int i = 0; i < kDeleteTries; ++i) {
    text += FormatText(u"del \"%s\"\r\nrd \"%s\"\r\nif not exist \"%s\" goto done\r\n", program, folder, program);
  }
  text += u":done\r\n";
  if (!silent) text += FormatText(u"if exist \"%s\" \"%s\" /warning\r\n", program, program);
  text += FormatText(u"del \"%s\"\r\n", batch);
  return text;
}

namespace {

// The interpreter hands names to the system in their plain form, which drops
// a dot or space ending a name and knows no extended prefix: "rd" of such a
// name would remove its trimmed twin.
bool PlainFormHolds(const WideString& path) { return path.compare(0, 4, u"\\\\?\\") != 0 && !NeedsExtendedForm(path); }

}  // namespace

bool BatchForm(const WideString& path, ConsoleText& console, WideString& form) {
  NarrowString ignored;
  form = path;
  if (PlainFormHolds(form) && console.Encode(form, ignored)) return true;
  form = console.ShortForm(path);
  return !form.empty() && PlainFormHolds(form) && console.Encode(form, ignored);
}

bool SelfDeleteBatchBytes(const WideString& program, const WideString& folder, const WideString& batch, bool silent,
                          ConsoleText& console, NarrowString& out) {
  WideString forms[3];
  if (!BatchForm(program, console, forms[0]) || !BatchForm(folder, console, forms[1]) ||
      !BatchForm(batch, console, forms[2])) {
    return false;
  }
  return console.Encode(SelfDeleteBatchText(forms[0], forms[1], forms[2], silent), out);
}

WideString SelfDeleteCommand(const WideString& interpreter, const WideString& batch, const WideString& batch_folder) {
  // The interpreter keeps the batch open while it runs, so its folder can
  // only go after the batch has ended.
  // /d: the user's AutoRun command would run elevated with it.
  // Quoted: a path with spaces would otherwise start C:\Program.exe first.
  WideString path = interpreter;
  if (path.size() >= 2 && path.front() == u'"' && path.back() == u'"') path = path.substr(1, path.size() - 2);
  return FormatText(u"\"%s\" /d /c \"\"%s\" & rd /s /q \"%s\"\"", path, batch, batch_folder);
}

}  // namespace zvx
