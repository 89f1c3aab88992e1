#include "common/language_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace zvx {
namespace {

using Bytes = std::string;

const char kMarker[] = "***messages**";
constexpr std::size_t kStep = kLanguageBlockSize - kLanguageBlockOverlap;
constexpr std::size_t kSearchEnd = (kLanguageMaxBlocks - 1) * kStep + kLanguageBlockSize;

Bytes Wide(const std::u16string& text) {
  Bytes out;
  for (char16_t c : text) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

// Filler that holds no line end, so nothing of it could pass for a line.
Bytes Filler(std::size_t n) { return Bytes(n, '.'); }

WideString Lookup(const LanguageTable& table, const char* key, bool* found = nullptr) {
  char16_t buffer[70000];
  const bool ok = table.FindTranslation(key, buffer, sizeof buffer / sizeof buffer[0]);
  if (found != nullptr) *found = ok;
  return ok ? WideString(buffer) : u"<none>";
}

LanguageTable Parse(const Bytes& bytes, bool stop_at_signature = false) {
  LanguageTable table;
  LanguageLoadOptions options;
  options.stop_at_archive_signature = stop_at_signature;
  table.Load(bytes.data(), bytes.size(), options);
  return table;
}

// An 8-bit file: the marker line, then the given lines.
LanguageTable ParseLines(const std::string& lines) { return Parse(Bytes(kMarker) + "\r\n" + lines); }

TEST(LanguageMarker, FoundWhereverItLiesInTheSearchedBlocks) {
  const struct {
    std::size_t offset;
    bool wide;
  } cases[] = {
      {0, false},
      {0, true},
      {1, true},  // a 16-bit marker at an odd offset is still a marker
      {8160, false},
      {8160, true},  // last position of block 0 a 16-bit marker fits in whole
      {8170, true},  // starts in block 0's last 32 bytes, ends in block 1
      {8175, true},
      {8175, false},
      {8176, false},  // first byte of block 1, inside block 0's overlap
      {8179, true},
      {8191, false},  // straddles the end of block 0
      {2 * kStep - 3, true},
      {2 * kStep + 5, false},
      {kSearchEnd - 13, false},  // ends on the last byte searched
      {kSearchEnd - 26, true},
  };
  for (const auto& c : cases) {
    Bytes file = Filler(c.offset);
    if (c.wide) {
      file += Wide(u"***messages**\r\nIDS_DONE,Ok\r\n");
    } else {
      file += "***messages**\r\nIDS_DONE,Ok\r\n";
    }
    const LanguageTable table = Parse(file);
    EXPECT_EQ(Lookup(table, "s:IDS_DONE"), u"Ok") << "offset " << c.offset << (c.wide ? " wide" : " narrow");
  }
}

TEST(LanguageMarker, NothingWithoutACompleteMarkerInTheSearchedBlocks) {
  const Bytes cases[] = {
      "",
      "IDS_DONE,Ok\r\n",
      "**messages**\r\nIDS_DONE,Ok\r\n",                          // two asterisks in front: not the marker
      "***messages*\r\nIDS_DONE,Ok\r\n",                          // one behind
      "***Messages**\r\nIDS_DONE,Ok\r\n",                         // case matters
      Bytes(kMarker, 12),                                         // cut inside the marker
      Wide(u"***messages*") + "*",                                // 16-bit marker with its last unit halved
      Filler(kSearchEnd - 12) + kMarker + "\r\nIDS_DONE,Ok\r\n",  // runs past the last block
      Filler(kSearchEnd) + kMarker + "\r\nIDS_DONE,Ok\r\n",
  };
  for (const Bytes& file : cases) {
    LanguageTable table;
    EXPECT_FALSE(table.Load(file.data(), file.size())) << file.substr(0, 40);
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(Lookup(table, "s:IDS_DONE"), u"<none>");
  }
}

TEST(LanguageMarker, TheFirstMarkerWins) {
  const Bytes file = Wide(u"***messages**\r\nIDS_DONE,wide\r\n") + "***messages**\r\nIDS_DONE,narrow\r\n";
  EXPECT_EQ(Lookup(Parse(file), "s:IDS_DONE"), u"wide");
  const Bytes other = Bytes("***messages**\r\nIDS_DONE,narrow\r\n") + Wide(u"***messages**\r\nIDS_DONE,wide\r\n");
  EXPECT_EQ(Lookup(Parse(other), "s:IDS_DONE"), u"narrow");
}

TEST(LanguageMarker, ArchiveSignatureEndsTheSelfExtractorsSearch) {
  const Bytes signature("Zvx!\x1A\x07", 6);
  const Bytes data = Bytes(kMarker) + "\r\nIDS_DONE,Ok\r\n";
  const struct {
    Bytes file;
    bool stop_option;
    bool loaded;
  } cases[] = {
      {Filler(100) + signature + data, true, false},
      {Filler(100) + signature + data, false, true},                // the configurator knows no such signature
      {data + signature + Filler(10), true, true},                  // behind the marker: too late to matter
      {Filler(8180) + signature + data, true, false},               // in the overlap of blocks 0 and 1
      {Filler(100) + Bytes("Zvx!\x1A\x08", 6) + data, true, true},  // not the signature
      {Filler(100) + signature.substr(0, 5) + data, true, true},
  };
  for (const auto& c : cases) {
    LanguageTable table;
    LanguageLoadOptions options;
    options.stop_at_archive_signature = c.stop_option;
    EXPECT_EQ(table.Load(c.file.data(), c.file.size(), options), c.loaded);
    EXPECT_EQ(Lookup(table, "s:IDS_DONE"), c.loaded ? u"Ok" : u"<none>");
  }
}

TEST(LanguageLines, SectionsSetTheKeyPrefix) {
  const LanguageTable table = ParseLines(
      "IDS_FIRST,before any section\r\n"
      ":DIALOG STARTDLG\r\n"
      "IDC_CHANGEDIR,&Browse\r\n"
      "CAPTION,Setup\r\n"
      ":DIALOG\t \tREPLACEFILEDLG  anything after the name\r\n"
      "IDC_OWRYES,Yes\r\n"
      ":FOO\r\n"  // unknown section word: prefix stays
      "IDC_OWRNO,No\r\n"
      ":DIALOGX\r\n"  // not DIALOG: prefix stays
      "IDC_OWRALL,All\r\n"
      ":dialog LOWER\r\n"
      "IDC_OWRRENAME,Rename\r\n"
      " :DIALOG INDENTED\r\n"
      "IDC_OWRCANCEL,Cancel\r\n"
      ":MENU MAINMENU\r\n"
      "IDM_OPEN,Open\r\n"
      ":STRINGS\r\n"
      "IDS_DONE,Done\r\n"
      ":DIALOG\r\n"
      "IDOK,nameless\r\n");
  const struct {
    const char* key;
    const char16_t* value;
  } cases[] = {
      {"s:IDS_FIRST", u"before any section"},
      {"$STARTDLG:IDC_CHANGEDIR", u"&Browse"},
      {"$STARTDLG:CAPTION", u"Setup"},
      {"$REPLACEFILEDLG:IDC_OWRYES", u"Yes"},
      {"$REPLACEFILEDLG:IDC_OWRNO", u"No"},
      {"$REPLACEFILEDLG:IDC_OWRALL", u"All"},
      {"$REPLACEFILEDLG:IDC_OWRRENAME", u"Rename"},
      {"$REPLACEFILEDLG:IDC_OWRCANCEL", u"Cancel"},
      {"@MAINMENU:IDM_OPEN", u"Open"},
      {"s:IDS_DONE", u"Done"},
      {"$:IDOK", u"nameless"},
      {"s:IDC_CHANGEDIR", u"<none>"},
      {"$LOWER:IDC_OWRRENAME", u"<none>"},
      {"$INDENTED:IDC_OWRCANCEL", u"<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lookup(table, c.key), c.value) << c.key;
  EXPECT_EQ(table.entries().size(), 11u);
}

TEST(LanguageLines, LineEndsAndTheMarkersOwnLine) {
  const struct {
    Bytes file;
    const char16_t* done;
  } cases[] = {
      {Bytes(kMarker) + "\rIDS_DONE,cr\r", u"cr"},
      {Bytes(kMarker) + "\nIDS_DONE,lf", u"lf"},
      {Bytes(kMarker) + "\r\n\r\n\n\rIDS_DONE,blank lines\r\n", u"blank lines"},
      {Bytes("IDS_DONE,before the marker\r\n") + kMarker + "\r\n", u"<none>"},
      {Bytes(kMarker) + " IDS_DONE,on the marker's line\r\n", u"<none>"},
      {Bytes(kMarker) + "\r\n  IDS_DONE,indented\r\n", u"<none>"},
      {Bytes(kMarker) + "\r\n_IDS_DONE,not a letter\r\n", u"<none>"},
      {Bytes(kMarker) + "\r\nIDS_DONE\r\n", u"<none>"},  // no separator
      {Bytes(kMarker) + "\r\nIDS_DONE,one\r\nIDS_DONE,two\r\n", u"one"},
      {Bytes(kMarker) + "\r\nIDS_DONE,kept\r\n" + Bytes("\0IDS_X,y\r\n", 9), u"kept"},
  };
  for (const auto& c : cases) EXPECT_EQ(Lookup(Parse(c.file), "s:IDS_DONE"), c.done) << c.file;
  // A 0 ends the text.
  const LanguageTable cut = Parse(Bytes(kMarker) + "\r\nIDS_A,a" + Bytes("\0", 1) + "b\r\nIDS_B,b\r\n");
  EXPECT_EQ(Lookup(cut, "s:IDS_A"), u"a");
  EXPECT_EQ(Lookup(cut, "s:IDS_B"), u"<none>");
}

TEST(LanguageValues, QuotesBlanksAndEscapes) {
  const struct {
    const char* line;
    const char16_t* value;
  } cases[] = {
      {"IDS_DONE,word", u"word"},
      {"IDS_DONE word", u"word"},
      {"IDS_DONE\tword", u"word"},
      {"IDS_DONE, \t word \t ", u"word"},
      {"IDS_DONE,\"word\"", u"word"},
      {"IDS_DONE, \"  padded  \"  ", u"  padded  "},
      {"IDS_DONE,\"unterminated", u"unterminated"},
      {"IDS_DONE,unopened\"", u"unopened"},
      {"IDS_DONE,a \"quoted\" word", u"a \"quoted\" word"},
      {"IDS_DONE,", u""},
      {"IDS_DONE,\"\"", u""},
      {"IDS_DONE,\"", u""},
      {"IDS_DONE,a,b, c", u"a,b, c"},
      {"IDS_DONE,line\\nbreak", u"line\nbreak"},
      {"IDS_DONE,\\r\\t\\\\", u"\r\t\\"},
      {"IDS_DONE,\"say \\\"hi\\\"\"", u"say \"hi\""},
      {"IDS_DONE,\\\\\\n", u"\\\n"},
      {"IDS_DONE,c:\\dir\\x", u"c:\\dir\\x"},  // unknown escapes keep their backslash
      {"IDS_DONE,\\", u"\\"},
      {"IDS_DONE,\\\\\"", u"\\"},
      // What an escape produced is text, never the value's quoting or padding.
      {"IDS_DONE,say \\\"hi\\\"", u"say \"hi\""},
      {"IDS_DONE,\\\"quoted\\\"", u"\"quoted\""},
      {"IDS_DONE,tab\\t", u"tab\t"},
      {"IDS_DONE,tab\\t  ", u"tab\t"},
  };
  for (const auto& c : cases) {
    bool found = false;
    EXPECT_EQ(Lookup(ParseLines(std::string(c.line) + "\r\n"), "s:IDS_DONE", &found), c.value) << c.line;
    EXPECT_TRUE(found) << c.line;
  }
}

TEST(LanguageKeys, FullKeysLongerThan49BytesAreNeverFound) {
  const std::string name40(40, 'K');  // "s:" + 40 + 7 = 49
  const LanguageTable table = ParseLines("A" + name40 + "ABCDEF,fits\r\n" + "B" + name40 + "ABCDEFG,too long\r\n" +
                                         ":DIALOG " + std::string(45, 'D') + "\r\nIDOK,too long too\r\n" + ":DIALOG " +
                                         std::string(200, 'E') + "\r\nIDOK,far too long\r\n");
  EXPECT_EQ(Lookup(table, ("s:A" + name40 + "ABCDEF").c_str()), u"fits");
  // Neither the whole key nor its first 49 bytes find the over-long entry.
  EXPECT_EQ(Lookup(table, ("s:B" + name40 + "ABCDEFG").c_str()), u"<none>");
  EXPECT_EQ(Lookup(table, ("s:B" + name40 + "ABCDEF").c_str()), u"<none>");
  EXPECT_EQ(Lookup(table, ("$" + std::string(45, 'D') + ":ID").c_str()), u"<none>");
  ASSERT_EQ(table.entries().size(), 1u);
  for (const auto& entry : table.entries()) EXPECT_LE(entry.key.size(), kLanguageMaxKeyBytes);

  // The key word ends within its first 100 units or the line is no key line.
  const LanguageTable long_word = ParseLines(std::string(100, 'W') + ",x\r\nIDS_DONE,next\r\n");
  EXPECT_EQ(long_word.entries().size(), 1u);
  EXPECT_EQ(Lookup(long_word, "s:IDS_DONE"), u"next");
}

TEST(LanguageDirection, RightToLeftOnlyForTheWordRtl) {
  const struct {
    const char* lines;
    bool rtl;
  } cases[] = {
      {"IDS_DONE,x\r\n", false},
      {":DIRECTION RTL\r\n", true},
      {":DIRECTION \t RTL  trailing\r\n", true},
      {":DIRECTION RTL", true},
      {":DIRECTION rtl\r\n", false},
      {":DIRECTION RTLX\r\n", false},
      {":DIRECTION LTR\r\n", false},
      {":DIRECTION RTL\r\n:DIRECTION LTR\r\n", false},
      {":DIRECTIONRTL\r\n", false},
  };
  for (const auto& c : cases) {
    LanguageTable table;
    const Bytes file = Bytes(kMarker) + "\r\n" + c.lines;
    EXPECT_TRUE(table.Load(file.data(), file.size()));
    EXPECT_EQ(table.rtl(), c.rtl) << c.lines;
  }
  // The direction does not change the key prefix.
  const LanguageTable table = ParseLines(":DIALOG STARTDLG\r\n:DIRECTION RTL\r\nIDOK,ok\r\n");
  EXPECT_EQ(Lookup(table, "$STARTDLG:IDOK"), u"ok");
  EXPECT_FALSE(Parse("no marker :DIRECTION RTL\r\n").rtl());
}

TEST(LanguageText, EncodingsOfBothMarkers) {
  // 8-bit text goes through the ANSI code page (Windows-1252 on the host).
  EXPECT_EQ(Lookup(ParseLines("IDS_DONE,caf\xE9 \x80\r\n"), "s:IDS_DONE"), u"caf\u00E9 \u20AC");
  // 16-bit text is taken as it is; no byte-order mark needed, one is harmless.
  const std::u16string lines = u"***messages**\r\n:DIALOG STARTDLG\r\nIDOK,\u786E\u5B9A\r\n:DIRECTION RTL\r\n";
  for (const Bytes& file : {Wide(lines), Bytes("\xFF\xFE") + Wide(lines)}) {
    const LanguageTable table = Parse(file);
    EXPECT_EQ(Lookup(table, "$STARTDLG:IDOK"), u"\u786E\u5B9A");
    EXPECT_TRUE(table.rtl());
  }
  // A key word with letters ANSI lacks still makes a key, which no item has.
  const LanguageTable odd = Parse(Wide(u"***messages**\r\nID\u4E00X,v\r\n"));
  ASSERT_EQ(odd.entries().size(), 1u);
  EXPECT_EQ(odd.entries()[0].value, u"v");
}

TEST(LanguageText, DamagedSixteenBitData) {
  // An odd byte count: the half unit at the end is dropped, the rest stays.
  Bytes file = Wide(u"***messages**\r\nIDS_DONE,ok\r\nIDS_LAST,last");
  file.push_back('\x41');
  const LanguageTable table = Parse(file);
  EXPECT_EQ(Lookup(table, "s:IDS_DONE"), u"ok");
  EXPECT_EQ(Lookup(table, "s:IDS_LAST"), u"last");
  // Cut in the middle of a line: what is there is read, nothing more.
  const Bytes cut = Wide(u"***messages**\r\nIDS_DONE,truncated text").substr(0, 2 * 29 + 1);
  EXPECT_EQ(Lookup(Parse(cut), "s:IDS_DONE"), u"trunc");
  // Unpaired surrogates pass through unchanged; they are the file's text.
  EXPECT_EQ(Lookup(Parse(Wide(u"***messages**\nIDS_DONE,a\xD800"
                              u"b")),
                   "s:IDS_DONE"),
            u"a\xD800"
            u"b");
}

TEST(LanguageText, SizeLimits) {
  // A value is at most 65,536 units; the line's rest is dropped and the next
  // line read as usual.
  const std::string big(kLanguageMaxValueUnits + 100, 'v');
  const LanguageTable values = ParseLines("IDS_BIG," + big + "\r\nIDS_DONE,after\r\n");
  EXPECT_EQ(Lookup(values, "s:IDS_BIG"), WideString(kLanguageMaxValueUnits, u'v'));
  EXPECT_EQ(Lookup(values, "s:IDS_DONE"), u"after");

  // 8-bit text is read for 2,097,152 bytes and cut at 1,048,576 units.
  const std::string marker_line = std::string(kMarker) + "\r\n";
  const std::string near = "IDS_NEAR,n\r\n";
  const std::string far = "IDS_FAR,f\r\n";
  const std::string pad = std::string(kLanguageMaxUnits - marker_line.size() - near.size() - 2, '.') + "\r\n";
  const LanguageTable units = Parse(marker_line + pad + near + far);
  EXPECT_EQ(Lookup(units, "s:IDS_NEAR"), u"n");
  EXPECT_EQ(Lookup(units, "s:IDS_FAR"), u"<none>");

  // 16-bit text: 2,097,152 bytes from the marker are 1,048,576 units.
  const std::u16string wide_marker_line = u"***messages**\r\n";
  const std::u16string wide_pad(kLanguageMaxUnits - wide_marker_line.size() - near.size() - 2, u'.');
  const LanguageTable wide = Parse(Filler(3) + Wide(wide_marker_line + wide_pad + u"\r\nIDS_NEAR,n\r\nIDS_FAR,f\r\n"));
  EXPECT_EQ(Lookup(wide, "s:IDS_NEAR"), u"n");
  EXPECT_EQ(Lookup(wide, "s:IDS_FAR"), u"<none>");
}

TEST(LanguageTable, SortedEntriesAndBoundedCopies) {
  const LanguageTable table = ParseLines("IDS_ZED,z\r\nIDS_ALPHA,a\r\nIDS_UNKNOWN,kept\r\n:DIALOG B\r\nX,1\r\n");
  ASSERT_EQ(table.entries().size(), 4u);
  for (std::size_t i = 1; i < table.entries().size(); ++i)
    EXPECT_LT(table.entries()[i - 1].key, table.entries()[i].key);
  EXPECT_EQ(table.entries()[0].key, "$B:X");

  char16_t small[4] = {u'#', u'#', u'#', u'#'};
  ASSERT_TRUE(table.FindTranslation("s:IDS_UNKNOWN", small, 4));
  EXPECT_EQ(WideString(small), u"kep");
  EXPECT_FALSE(table.FindTranslation("s:IDS_UNKNOWN ", small, 4));
  EXPECT_FALSE(table.FindTranslation("s:", small, 4));
  EXPECT_FALSE(LanguageTable().FindTranslation("s:IDS_ZED", small, 4));

  // Loading again replaces everything, the direction included.
  LanguageTable reused = ParseLines(":DIRECTION RTL\r\nIDS_ZED,z\r\n");
  const Bytes none = "nothing here";
  EXPECT_FALSE(reused.Load(none.data(), none.size()));
  EXPECT_TRUE(reused.empty());
  EXPECT_FALSE(reused.rtl());
}

const KnownKey kFixtureRecords[] = {
    {144, "s:IDS_DONE"},      {150, "s:IDS_ERROR"}, {0, "$STARTDLG:SIZE"},
    {144, "$STARTDLG:IDC_X"},  // same number, another kind of item
    {151, "sx:IDS_OTHER"},    {152, "s"},           {101, "$STARTDLG:IDC_DESTEDITTITLE"},
};
const KnownKeys kFixtureKeys = {kFixtureRecords, sizeof kFixtureRecords / sizeof kFixtureRecords[0]};

TEST(LanguageStringIds, KeyOfAStringIdThroughTheKnownKeys) {
  const KnownKeyIndex index(kFixtureKeys);
  EXPECT_STREQ(index.KeyOf("s", 144), "s:IDS_DONE");
  EXPECT_STREQ(index.KeyOf("s", 150), "s:IDS_ERROR");
  EXPECT_STREQ(index.KeyOf("$STARTDLG", 144), "$STARTDLG:IDC_X");
  EXPECT_STREQ(index.KeyOf("$STARTDLG", 0), "$STARTDLG:SIZE");
  EXPECT_EQ(index.KeyOf("s", 151), nullptr);  // "sx" is not "s"
  EXPECT_EQ(index.KeyOf("s", 101), nullptr);
  EXPECT_EQ(index.KeyOf("s", 0), nullptr);
  EXPECT_EQ(KnownKeyIndex().KeyOf("s", 144), nullptr);

  const LanguageTable table = ParseLines(
      "IDS_DONE,finished\r\nIDS_UNLISTED,kept\r\n:DIALOG STARTDLG\r\nIDC_X,control\r\nIDS_ERROR,wrong section\r\n");
  WideString out = u"untouched";
  EXPECT_TRUE(TranslateStringId(table, index, 144, out));
  EXPECT_EQ(out, u"finished");
  // Present in the file, but no id leads to it, or it is in another section.
  EXPECT_FALSE(TranslateStringId(table, index, 150, out));
  EXPECT_EQ(Lookup(table, "s:IDS_UNLISTED"), u"kept");
  EXPECT_FALSE(TranslateStringId(table, index, 999, out));
  EXPECT_FALSE(TranslateStringId(LanguageTable(), index, 144, out));

  // A string translation is cut at 2,047 units.
  const LanguageTable long_text = ParseLines("IDS_DONE," + std::string(3000, 'x') + "\r\n");
  ASSERT_TRUE(TranslateStringId(long_text, index, 144, out));
  EXPECT_EQ(out, WideString(2047, u'x'));
}

TEST(LanguageByteSource, ShortReadsEndTheData) {
  // A source that gives at most 100 bytes a call, as a pipe or a failing disk might.
  struct Trickle : ByteSource {
    Bytes data;
    std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
      if (offset >= data.size()) return 0;
      const std::size_t n = std::min<std::size_t>({size, 100, std::size_t(data.size() - offset)});
      std::memcpy(buffer, data.data() + offset, n);
      return n;
    }
  } source;
  source.data = Filler(50) + kMarker + "\r\nIDS_DONE,Ok\r\nIDS_MORE," + std::string(200, 'm') + "\r\n";
  LanguageTable table;
  ASSERT_TRUE(table.Load(source));
  EXPECT_EQ(Lookup(table, "s:IDS_DONE"), u"Ok");
  // Only what one read gave is used: the cut value is what was read, no more.
  const WideString more = Lookup(table, "s:IDS_MORE");
  EXPECT_LT(more.size(), 200u);
  EXPECT_EQ(more, WideString(more.size(), u'm'));
}

}  // namespace
}  // namespace zvx
