// The portable rules of the environment queries.
#include "uninstall/environment.h"

namespace zvx {

bool IsWindows11For(std::uint32_t major, std::uint32_t build, ProductNameQuery product_name) {
  if (major > 10) return true;
  if (major != 10 || build <= 21999) return false;
  // Both systems report version 10; past build 21999 the product name
  // decides, and without an answer the build number alone does.
  WideString name;
  if (product_name == nullptr || !product_name(name)) return true;
  return name.find(u"Windows 10") == WideString::npos;
}

WideString HelpTopicPath(const WideString& help_file, const WideString& topic) {
  const std::size_t hash = topic.rfind(u'#');
  WideString path = help_file + u"::/html/";
  if (hash == WideString::npos) {
    path += topic + u".htm";
  } else {
    path += topic.substr(0, hash) + u".htm" + topic.substr(hash);
  }
  return path;
}

}  // namespace zvx
