// The uninstall list: reading its lines, which entries may be touched, and
// the deletion passes against an in-memory folder.
#include "uninstall/uninstall_list.h"

#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/folders.h"
#include "common/strings.h"
#include "uninstall/folder_tree.h"
#include "uninstall/self_delete_batch.h"

namespace zvx {
namespace {

std::string U8(const WideString& text) {
  const NarrowString bytes = WideToUtf8(text);
  return std::string(bytes.data(), bytes.size());
}

TEST(UninstallList, LinesAreCutAt259BytesAndTrimmed) {
  const NarrowString long_line(300, 'x');
  const auto lines = SplitUninstallListLines("a.txt\r\n\r\n  \t\nsub\\b.dll \t\r\n" + long_line + "\nlast");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "a.txt\r\n");
  EXPECT_EQ(lines[4].size(), 259u);
  EXPECT_EQ(lines[5], NarrowString(41, 'x') + "\n");
  EXPECT_EQ(lines[6], "last");

  const auto entries = ParseUninstallList("a.txt\r\n\r\n  \t\nsub\\b.dll \t\r\n" + long_line + "\nlast");
  std::vector<std::string> got;
  for (const auto& e : entries) got.push_back(U8(e));
  EXPECT_EQ(got, (std::vector<std::string>{"a.txt", "sub\\b.dll", std::string(259, 'x'), std::string(41, 'x'),
                                            "last"}));
  // Leading blanks are part of the name; a 0 byte ends a line's text.
  EXPECT_EQ(U8(ParseUninstallList(NarrowString(" lead\0hidden\nnext", 17))[0]), " lead");
  EXPECT_EQ(ParseUninstallList(NarrowString(" lead\0hidden\nnext", 17)).size(), 2u);
  // A line of exactly 259 bytes and its LF: the LF comes as an empty piece.
  EXPECT_EQ(ParseUninstallList(NarrowString(259, 'y') + "\nz").size(), 2u);
}

TEST(UninstallList, OnlyNamesInsideTheProgramFolderAreSafe) {
  const struct {
    const char16_t* entry;
    bool safe;
  } cases[] = {
      {u"Zorvex.exe", true},
      {u"Formats\\zvxfmt.dll", true},
      {u"Formats/", true},
      {u"a..b\\.hidden", true},
      {u"..\\..\\outside.txt", false},
      {u"Formats\\..\\..\\x", false},
      {u"Formats/../x", false},
      {u"..", false},
      {u"...\\x", false},
      {u".. \\x", false},
      {u".\\x", false},
      {u"C:\\x", false},
      {u"C:x", false},
      {u"file.txt:stream", false},
      {u"\\x", false},
      {u"/x", false},
      {u"\\\\server\\share\\x", false},
      {u"\\\\?\\C:\\x", false},
      {u"", false},
      // Devices: deleting or scheduling them acts on no file of ours.
      {u"NUL", false},
      {u"con", false},
      {u"COM1", false},
      {u"aux.txt", false},
      {u"LPT1.log", false},
      {u"Formats\\prn", false},
      {u"nul \\x", false},
      {u"CONSOLE.txt", true},
      {u"COM10", true},
      {u"nul.d\\..", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeUninstallEntry(c.entry), c.safe) << U8(c.entry);
  }
}

// A folder in memory: paths with their attributes; locked files cannot be
// deleted, and "moved" records renames.
class FakeFolder : public DeletionTarget {
 public:
  std::map<WideString, std::uint32_t> items;
  std::set<WideString> locked;
  std::map<WideString, WideString> links;  // a folder link and where it leads
  std::vector<std::string> log;

  // Below a link the system reaches its target.
  WideString Resolve(const WideString& path) const {
    for (const auto& link : links) {
      if (path.compare(0, link.first.size() + 1, link.first + u'\\') == 0) {
        return Resolve(link.second + path.substr(link.first.size()));
      }
    }
    return path;
  }

  std::uint32_t Attributes(const WideString& given) override {
    const WideString path = Resolve(given);
    const auto found = items.find(path);
    return found == items.end() ? kInvalidAttributes : found->second;
  }
  // Like the system's call, this one follows a link that is the path itself.
  void ClearAttributes(const WideString& given) override {
    WideString path = Resolve(given);
    const auto link = links.find(path);
    if (link != links.end()) path = Resolve(link->second);
    log.push_back("clear " + U8(path));
    items[path] &= ~0x7u;
  }
  bool RemoveFolder(const WideString& given) override {
    const WideString path = Resolve(given);
    if (!Exists(path) || HasChildren(path)) return false;
    log.push_back("rd " + U8(path));
    items.erase(path);
    return true;
  }
  bool RemoveLink(const WideString& path) override {
    log.push_back("unlink " + U8(path));
    return items.erase(path) != 0;
  }
  bool RemoveFile(const WideString& given) override {
    const WideString path = Resolve(given);
    if (!Exists(path) || locked.count(path) != 0 || (items[path] & 0x1u) != 0) return false;
    log.push_back("del " + U8(path));
    items.erase(path);
    return true;
  }
  bool Rename(const WideString& from, const WideString& to) override {
    if (!Exists(from) || Exists(to)) return false;
    log.push_back("move " + U8(from) + " " + U8(to));
    items[to] = items[from];
    items.erase(from);
    return true;
  }
  void DeleteAtRestart(const WideString& path) override { log.push_back("at restart " + U8(path)); }

 private:
  bool Exists(const WideString& path) const { return items.count(path) != 0; }
  bool HasChildren(const WideString& path) const {
    const auto next = items.upper_bound(path + u'\\');
    return next != items.end() && next->first.compare(0, path.size() + 1, path + u'\\') == 0;
  }
};

constexpr std::uint32_t kFile = 0x20, kFolder = 0x10, kLink = 0x400;

TEST(UninstallPasses, AFolderListedBeforeItsContentsGoesInTheNextPass) {
  FakeFolder fs;
  fs.items = {{u"P\\Formats", kFolder}, {u"P\\Formats\\a.dll", kFile | 0x1}, {u"P\\Zorvex.exe", kFile}};
  const auto outcome = RunDeletionPasses(u"P\\", {u"Formats", u"Formats\\a.dll", u"Zorvex.exe", u"gone.txt"},
                                         u"uninstall.exe", fs);
  EXPECT_TRUE(fs.items.empty());
  EXPECT_EQ(outcome.passes, 3);  // contents, then the folder, then nothing
  EXPECT_FALSE(outcome.need_reboot);
  EXPECT_EQ(fs.log, (std::vector<std::string>{"clear P\\Formats\\a.dll", "del P\\Formats\\a.dll", "del P\\Zorvex.exe",
                                              "rd P\\Formats"}));
}

TEST(UninstallPasses, FilesInUseAreRenamedAndDeletedAtRestart) {
  FakeFolder fs;
  fs.items = {{u"P\\Zorvex.exe", kFile},       {u"P\\Zorvex.exe.0.tmp", kFile}, {u"P\\uninstall.exe", kFile},
              {u"P\\uninstall.lst", kFile},    {u"P\\nomove.dll", kFile},       {u"P\\nomove.dll.0.tmp", kFile}};
  fs.locked = {u"P\\Zorvex.exe", u"P\\Zorvex.exe.0.tmp", u"P\\UNINSTALL.EXE", u"P\\uninstall.exe",
               u"P\\uninstall.lst", u"P\\nomove.dll", u"P\\nomove.dll.0.tmp"};
  // No rename of nomove.dll: every temporary name up to 999 is taken.
  for (int n = 1; n < 1000; ++n) fs.items[u"P\\nomove.dll." + UIntToText(std::uint32_t(n)) + u".tmp"] = kFile;
  const auto outcome =
      RunDeletionPasses(u"P\\", {u"Zorvex.exe", u"UNINSTALL.EXE", u"uninstall.lst", u"nomove.dll"}, u"uninstall.exe", fs);
  EXPECT_TRUE(outcome.need_reboot);
  EXPECT_EQ(outcome.passes, 1);
  EXPECT_EQ(fs.log, (std::vector<std::string>{"move P\\Zorvex.exe P\\Zorvex.exe.1.tmp", "at restart P\\Zorvex.exe.1.tmp",
                                              "at restart P\\nomove.dll"}));
}

TEST(UninstallPasses, NothingOutsideTheFolderAndNothingThroughALink) {
  FakeFolder fs;
  // The links and the folder they lead to are hidden and system: clearing
  // the attributes of a link would change the folder outside.
  fs.items = {{u"P\\outlink", kFolder | kLink | 0x6},
              {u"P\\sub", kFolder},
              {u"P\\sub\\deeplink", kFolder | kLink | 0x6},
              {u"E", kFolder | 0x6},
              {u"E\\victim.txt", kFile},
              {u"E\\v.txt", kFile},
              {u"outside.txt", kFile},
              {u"C:\\x", kFile}};
  fs.links = {{u"P\\outlink", u"E"}, {u"P\\sub\\deeplink", u"E"}};
  const auto outcome = RunDeletionPasses(
      u"P\\",
      {u"..\\outside.txt", u"C:\\x", u"\\\\server\\share\\x", u"outlink\\victim.txt", u"sub\\deeplink\\v.txt",
       u"sub\\deeplink", u"outlink", u"sub"},
      u"uninstall.exe", fs);
  EXPECT_EQ(outcome.skipped.size(), 5u);
  // The links themselves go (they are in the folder); what they point to stays.
  EXPECT_EQ(fs.log, (std::vector<std::string>{"unlink P\\sub\\deeplink", "unlink P\\outlink", "rd P\\sub"}));
  EXPECT_EQ(fs.items.count(u"E\\victim.txt"), 1u);
  EXPECT_EQ(fs.items.count(u"E\\v.txt"), 1u);
  EXPECT_EQ(fs.items.count(u"outside.txt"), 1u);
  EXPECT_EQ(fs.items[u"E"], kFolder | 0x6);
  EXPECT_FALSE(outcome.need_reboot);
}

TEST(SelfDeleteBatch, WaitsTriesFiveTimesWarnsUnlessSilentThenGoesWithItsFolder) {
  const WideString program = u"C:\\Program Files\\Zorvex\\uninstall.exe", folder = u"C:\\Program Files\\Zorvex";
  const WideString batch = u"C:\\Windows\\Temp\\Zvx$Uninstall7.12\\Zvx$Uninstall7.12.bat";
  const WideString batch_folder = u"C:\\Windows\\Temp\\Zvx$Uninstall7.12";
  std::string tries;
  for (int i = 0; i < 5; ++i) {
    tries += "del \"C:\\Program Files\\Zorvex\\uninstall.exe\"\r\nrd \"C:\\Program Files\\Zorvex\"\r\n"
             "if not exist \"C:\\Program Files\\Zorvex\\uninstall.exe\" goto done\r\n";
  }
  const std::string head = "\"C:\\Program Files\\Zorvex\\uninstall.exe\" /wait\r\n" + tries + ":done\r\n";
  const std::string warn =
      "if exist \"C:\\Program Files\\Zorvex\\uninstall.exe\" \"C:\\Program Files\\Zorvex\\uninstall.exe\" /warning\r\n";
  const std::string tail = "del \"C:\\Windows\\Temp\\Zvx$Uninstall7.12\\Zvx$Uninstall7.12.bat\"\r\n";
  EXPECT_EQ(U8(SelfDeleteBatchText(program, folder, batch, false)), head + warn + tail);
  EXPECT_EQ(U8(SelfDeleteBatchText(program, folder, batch, true)), head + tail);
  // The folder goes after the batch has ended and the interpreter let go of it.
  // The interpreter quoted, once, whatever COMSPEC holds.
  const std::string command_tail =
      " /d /c \"\"C:\\Windows\\Temp\\Zvx$Uninstall7.12\\Zvx$Uninstall7.12.bat\" & rd /s /q "
      "\"C:\\Windows\\Temp\\Zvx$Uninstall7.12\"\"";
  EXPECT_EQ(U8(SelfDeleteCommand(u"C:\\cmd.exe", batch, batch_folder)), "\"C:\\cmd.exe\"" + command_tail);
  EXPECT_EQ(U8(SelfDeleteCommand(u"C:\\Program Files\\x\\cmd.exe", batch, batch_folder)),
            "\"C:\\Program Files\\x\\cmd.exe\"" + command_tail);
  EXPECT_EQ(U8(SelfDeleteCommand(u"\"C:\\Program Files\\x\\cmd.exe\"", batch, batch_folder)),
            "\"C:\\Program Files\\x\\cmd.exe\"" + command_tail);
}

// A batch file expands %NAME% and drops a lone %, even inside quotes, so a
// program folder such as "C:\100%Tools" would make the elevated batch delete
// and start "C:\100Tools\uninstall.exe"; "%%" is how a batch writes one %.
TEST(SelfDeleteBatch, PercentSignsInPathsAreDoubled) {
  const WideString folder = u"C:\\100%Tools %windir% & ^x", program = folder + u"\\uninstall.exe";
  const WideString batch = u"C:\\Temp%\\Zvx$Uninstall7.12.bat";
  const std::string text = U8(SelfDeleteBatchText(program, folder, batch, false));
  const std::string quoted_program = "\"C:\\100%%Tools %%windir%% & ^x\\uninstall.exe\"";
  EXPECT_EQ(text.substr(0, text.find("\r\n")), quoted_program + " /wait");
  EXPECT_NE(text.find("rd \"C:\\100%%Tools %%windir%% & ^x\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("if exist " + quoted_program + " " + quoted_program + " /warning\r\n"), std::string::npos);
  EXPECT_NE(text.find("del \"C:\\Temp%%\\Zvx$Uninstall7.12.bat\"\r\n"), std::string::npos);
  // Every % left in the text is one of a pair.
  std::size_t singles = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
    } else {
      ++singles;
    }
  }
  EXPECT_EQ(singles, 0u);
}

// A console code page that holds ASCII only, and short names for some paths.
class AsciiConsole : public ConsoleText {
 public:
  std::map<WideString, WideString> short_forms;
  bool Encode(const WideString& text, NarrowString& out) override {
    out.clear();
    for (char16_t c : text) {
      if (c >= 0x80) return false;
      out += char(c);
    }
    return true;
  }
  WideString ShortForm(const WideString& path) override {
    auto it = short_forms.find(path);
    return it == short_forms.end() ? WideString() : it->second;
  }
};

// The interpreter reads the batch in the console's code page. A name it
// cannot hold exactly is written in its short form, or no batch is written:
// best fit would turn U+FF02 into a quote that ends the quoting and runs the
// rest of the name, elevated; "?" would make del match other files. A name
// ending in a dot or space would reach "rd" trimmed, naming another folder.
TEST(SelfDeleteBatch, NamesTheConsoleCannotHoldGoShortOrNotAtAll) {
  const WideString batch = u"C:\\Windows\\Temp\\Zvx$Uninstall7.12\\Zvx$Uninstall7.12.bat";
  const WideString quote_folder = u"C:\\Apps\\a\uFF02 & md pwned & \uFF02b";
  const WideString other_folder = u"C:\\Apps\\\u0416\u0443\u043A";
  AsciiConsole console;
  console.short_forms[quote_folder] = u"C:\\Apps\\A__MD_~1";
  console.short_forms[quote_folder + u"\\uninstall.exe"] = u"C:\\Apps\\A__MD_~1\\UNINST~1.EXE";
  // The plain form of "Zvx " is "Zvx", another folder.
  const WideString space_folder = u"C:\\Apps\\Zvx ";
  const WideString dot_folder = u"C:\\Apps\\Zvx.";
  console.short_forms[space_folder] = u"C:\\Apps\\ZVX_~1";
  console.short_forms[space_folder + u"\\uninstall.exe"] = u"C:\\Apps\\ZVX_~1\\UNINST~1.EXE";
  const struct {
    const char* label;
    WideString folder;
    bool written;
    NarrowString program_in_batch;
  } cases[] = {
      {"held as it is", u"C:\\Program Files\\Zorvex", true, "C:\\Program Files\\Zorvex\\uninstall.exe"},
      {"full-width quote: the short form", quote_folder, true, "C:\\Apps\\A__MD_~1\\UNINST~1.EXE"},
      {"outside the code page, no short form: no batch", other_folder, false, ""},
      {"trailing space: the short form", space_folder, true, "C:\\Apps\\ZVX_~1\\UNINST~1.EXE"},
      {"trailing dot, no short form: no batch", dot_folder, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    NarrowString bytes;
    ASSERT_EQ(SelfDeleteBatchBytes(c.folder + u"\\uninstall.exe", c.folder, batch, false, console, bytes),
              c.written);
    if (!c.written) continue;
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n")), "\"" + c.program_in_batch + "\" /wait");
    EXPECT_EQ(bytes.find("pwned"), std::string::npos);
  }
}

#ifndef _WIN32
namespace fs = std::filesystem;

WideString Wide(const fs::path& path) {
  WideString out;
  Utf8ToWide(path.string().c_str(), out);
  return out;
}

TEST(FolderTree, DeletesEverythingButNeverThroughALink) {
  const fs::path root = fs::temp_directory_path() / ("zvx_tree_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path tree = root / "tree", outside = root / "outside";
  fs::create_directories(tree / "a" / "b");
  fs::create_directories(outside / "keep");
  std::ofstream(tree / "a" / "b" / "ro.txt") << "x";
  fs::permissions(tree / "a" / "b" / "ro.txt", fs::perms::owner_read);  // read-only
  std::ofstream(tree / "top.txt") << "x";
  std::ofstream(outside / "keep" / "f.txt") << "x";
  std::ofstream(outside / "file.txt") << "x";
  fs::create_directory_symlink(outside / "keep", tree / "a" / "dirlink");
  fs::create_symlink(outside / "file.txt", tree / "filelink");
  fs::create_directory_symlink(tree, root / "treelink");

  EXPECT_FALSE(DeleteFolderTree(Wide(root / "treelink")));  // a link is not a folder to empty
  EXPECT_TRUE(fs::exists(tree / "top.txt"));
  EXPECT_TRUE(DeleteFolderTree(Wide(tree)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "keep" / "f.txt"));
  EXPECT_TRUE(fs::exists(outside / "file.txt"));
  EXPECT_FALSE(DeleteFolderTree(Wide(tree)));  // gone already
  fs::remove_all(root);
}
#endif

}  // namespace
}  // namespace zvx
