// The portable rules of the environment queries.
#include "uninstall/environment.h"

#include <gtest/gtest.h>

namespace zvx {
namespace {

// What the fake product-name query answers, and whether it was asked.
WideString g_product_name;
bool g_product_name_ok = true;
int g_product_name_asked = 0;

bool FakeProductName(WideString& name) {
  ++g_product_name_asked;
  name = g_product_name;
  return g_product_name_ok;
}

TEST(Windows11, VersionBuildAndProductName) {
  struct Case {
    std::uint32_t major, build;
    const char16_t* product_name;  // null: the query fails
    bool expected;
    bool asked;
  };
  const Case cases[] = {
      {6, 7601, u"Microsoft Windows 7 Professional", false, false},
      {10, 19045, u"Microsoft Windows 10 Pro", false, false},
      {10, 21999, u"Microsoft Windows 11 Pro", false, false},
      {10, 22000, u"Microsoft Windows 10 Pro|C:\\WINDOWS|\\Device\\Harddisk0\\Partition2", false, true},
      {10, 22631, u"Microsoft Windows 11 Pro", true, true},
      {10, 22631, nullptr, true, true},
      // A plain substring search: other spellings do not count as Windows 10.
      {10, 26100, u"Microsoft windows 10 Pro", true, true},
      {11, 0, u"Microsoft Windows 10 Pro", true, false},
  };
  for (const Case& c : cases) {
    g_product_name = c.product_name != nullptr ? c.product_name : u"";
    g_product_name_ok = c.product_name != nullptr;
    g_product_name_asked = 0;
    EXPECT_EQ(IsWindows11For(c.major, c.build, FakeProductName), c.expected) << c.major << "." << c.build;
    EXPECT_EQ(g_product_name_asked, c.asked ? 1 : 0) << c.major << "." << c.build;
  }
}

TEST(HelpTopic, PathWithinTheHelpFile) {
  const WideString file = u"C:\\Program Files\\Zorvex\\zorvex.chm";
  EXPECT_EQ(HelpTopicPath(u"zorvex.chm", u"HELPContextItems#top"), u"zorvex.chm::/html/HELPContextItems.htm#top");
  EXPECT_EQ(HelpTopicPath(file, u"HELPIntegrationSettings"),
            u"C:\\Program Files\\Zorvex\\zorvex.chm::/html/HELPIntegrationSettings.htm");
  // Split at the last "#".
  EXPECT_EQ(HelpTopicPath(u"h.chm", u"a#b#c"), u"h.chm::/html/a#b.htm#c");
  EXPECT_EQ(HelpTopicPath(u"h.chm", u"#top"), u"h.chm::/html/.htm#top");
}

}  // namespace
}  // namespace zvx
