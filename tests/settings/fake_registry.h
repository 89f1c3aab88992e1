// A registry in memory for the store's tests: it keeps values per root, view
// and key, and logs every call, so that a test can tell whether and how the
// store reached the registry.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "uninstall/settings_registry.h"

namespace zvx {

class FakeRegistry : public SettingsRegistry {
 public:
  struct Value {
    bool is_text = false;
    std::uint32_t number = 0;
    WideString text;
  };
  using Place = std::tuple<SettingsRoot, bool, WideString, WideString>;  // root, view32, key, name

  std::map<Place, Value> values;
  std::vector<std::string> calls;
  // Answer of every write (0 or an error code).
  std::uint32_t write_result = 0;

  void SetText(SettingsRoot root, const WideString& key, const WideString& name, const WideString& text) {
    values[Place(root, false, key, name)] = Value{true, 0, text};
  }

  bool ReadDword(SettingsRoot root, const WideString& key, const WideString& name, bool view32,
                 std::uint32_t& value) override {
    Log("ReadDword", root, key, name, view32);
    auto it = values.find(Place(root, view32, key, name));
    if (it == values.end() || it->second.is_text) return false;
    value = it->second.number;
    return true;
  }
  std::uint32_t WriteDword(SettingsRoot root, const WideString& key, const WideString& name, std::uint32_t value,
                           bool view32) override {
    Log("WriteDword", root, key, name, view32);
    if (write_result == 0) values[Place(root, view32, key, name)] = Value{false, value, WideString()};
    return write_result;
  }
  std::uint32_t WriteString(SettingsRoot root, const WideString& key, const WideString& name, const WideString& text,
                            bool view32) override {
    Log("WriteString", root, key, name, view32);
    if (write_result == 0) values[Place(root, view32, key, name)] = Value{true, 0, text};
    return write_result;
  }
  bool ReadString(SettingsRoot root, const WideString& key, const WideString& name, std::size_t capacity, bool view32,
                  WideString& out) override {
    Log("ReadString", root, key, name, view32);
    auto it = values.find(Place(root, view32, key, name));
    if (it == values.end() || !it->second.is_text || it->second.text.size() + 1 > capacity) return false;
    out = it->second.text;
    return true;
  }
  std::uint32_t ValueLength(SettingsRoot root, const WideString& key, const WideString& name, bool view32) override {
    Log("ValueLength", root, key, name, view32);
    auto it = values.find(Place(root, view32, key, name));
    return it == values.end() ? 0 : std::uint32_t(it->second.is_text ? it->second.text.size() + 1 : 2);
  }
  void DeleteValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32) override {
    Log("DeleteValue", root, key, name, view32);
    values.erase(Place(root, view32, key, name));
  }
  void DeleteKey(SettingsRoot root, const WideString& key, bool view32) override {
    Log("DeleteKey", root, key, u"", view32);
  }
  void DeleteKeyTree(SettingsRoot root, const WideString& key) override { Log("DeleteKeyTree", root, key, u"", false); }
  bool KeyExists(SettingsRoot root, const WideString& key, bool view32) override {
    Log("KeyExists", root, key, u"", view32);
    for (const auto& v : values) {
      if (std::get<0>(v.first) == root && std::get<1>(v.first) == view32 && std::get<2>(v.first) == key) return true;
    }
    return false;
  }

 private:
  void Log(const char* what, SettingsRoot root, const WideString& key, const WideString& name, bool view32) {
    std::string line = std::string(what) + " " + std::to_string(int(root)) + " ";
    for (char16_t c : key) line.push_back(c < 0x80 ? char(c) : '?');
    line += " ";
    for (char16_t c : name) line.push_back(c < 0x80 ? char(c) : '?');
    if (view32) line += " 32";
    calls.push_back(line);
  }
};

}  // namespace zvx
