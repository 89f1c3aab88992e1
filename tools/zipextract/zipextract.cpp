// zipextract [-o | -n] [-p PASSWORD] ARCHIVE DESTFOLDER
//
// Extracts ARCHIVE (a ZIP file, or a program with one appended) into
// DESTFOLDER with the self-extractor's engine and request. Log lines go to
// standard output, error lines with the prefix "ERROR: ". Existing files are
// replaced with -o (the answer "replace all"), kept with -n, and kept
// (skipped) without either. The exit code is the extraction's.
#include <cstdio>
#include <string>
#include <vector>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/localized_string.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/strings.h"
#include "sfx/zip/engine_messages.h"
#include "sfx/zip/unzip.h"

namespace zvx {
namespace {

void PrintLine(const WideString& text) {
  // Messages may carry CR LF inside; each line is printed on its own.
  const NarrowString bytes = WideToUtf8(text);
  const std::string out(bytes.data(), bytes.size());
  std::string clean;
  for (char c : out) {
    if (c != '\r') clean.push_back(c);
  }
  std::fwrite(clean.data(), 1, clean.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class ConsoleUi : public ExtractionUi, public MessageOutput {
 public:
  ConsoleUi(ReplaceAnswer replace_answer, WideString password) : replace_answer_(replace_answer), password_(password) {}

  // MessageOutput: every message's lines, and the wrong-password box, as error lines.
  void OutputMessage(const ErrorMessage& message) override {
    if (message.code == kMsgWrongPasswordBox) {
      PrintLine(u"ERROR: " + WrongPasswordText(message));
      return;
    }
    for (const WideString& line : MessageLines(message)) PrintLine(u"ERROR: " + line);
  }

  // ExtractionUi
  void PollUserBreak() override {}
  void ShowArchiveName(const WideString& path) override {
    PrintLine(FormatText(LocalizedString(IDS_EXTRACTING), NameOf(path)));
  }
  bool ShowCurrentFile(const WideString& name, bool skipping) override {
    PrintLine(FormatText(LocalizedString(skipping ? IDS_SKIPPING : IDS_CMDEXTRACTING), name));
    return true;
  }
  void ShowProgress(std::int64_t, std::int64_t) override {}
  void PumpOneMessage() override {}
  ReplaceAnswer AskReplace(WideString&, std::uint64_t, TimeValue) override { return replace_answer_; }
  bool AskPassword(const WideString&, WideString& password) override {
    if (password_.empty()) return false;
    password = password_;
    return true;
  }
  void PasswordRefused() override { password_.clear(); }
  bool CancelRequested() const override { return false; }

 private:
  ReplaceAnswer replace_answer_;
  WideString password_;
};

int Usage() {
  std::fputs("usage: zipextract [-o | -n] [-p PASSWORD] ARCHIVE DESTFOLDER\n", stderr);
  return ExitFatal;
}

int Main(const std::vector<WideString>& args) {
  platform::SetHostOwnStringTable(&kEngineStringTable);
  InitErrorHandler(ErrorReporter::Mode::kInteractive);
  ReplaceAnswer replace_answer = ReplaceAnswer::kNo;
  WideString password;
  std::vector<WideString> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == u"-o") {
      replace_answer = ReplaceAnswer::kAll;
    } else if (args[i] == u"-n") {
      replace_answer = ReplaceAnswer::kNo;
    } else if (args[i] == u"-p" && i + 1 < args.size()) {
      password = args[++i];
    } else if (!args[i].empty() && args[i][0] == u'-') {
      return Usage();
    } else {
      operands.push_back(args[i]);
    }
  }
  if (operands.size() != 2) return Usage();

  ConsoleUi ui(replace_answer, password);
  ErrorHandler().SetOutput(&ui);

  ExtractionOptions options;
  options.name_masks.Add(u"*");
  options.archive_name = FullPathName(operands[0]);
  const WideString destination = operands[1];
  MakeFolderPath(destination, false);
  if (!ChangeDirectory(destination)) {
    ErrorHandler().CreateError(destination, destination);
    return ErrorHandler().exit_code();
  }
  ExtractArchive(options, ui);
  return ErrorHandler().exit_code();
}

}  // namespace
}  // namespace zvx

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<zvx::WideString> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return zvx::Main(args);
}
#else
int main(int argc, char** argv) {
  std::vector<zvx::WideString> args;
  for (int i = 1; i < argc; ++i) {
    zvx::WideString arg;
    zvx::Utf8ToWide(argv[i], arg);
    args.push_back(arg);
  }
  return zvx::Main(args);
}
#endif
