// A registry in memory for the store's tests: it keeps values per root, view
// and key, and logs every call, so that a test can tell whether and how the
// store reached the registry.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "uninstall/settings_registry.h"

namespace zvx {

// Implements SettingsRegistry over the map values: every override first appends a line to calls
// through Log, then answers from the map or changes it. WriteDword, WriteString and WriteValue
// store nothing and return write_result when it is non-zero.
class FakeRegistry : public SettingsRegistry {
 public:
  // One stored value in one of three forms: raw bytes when raw_type is non-zero, otherwise text
  // when is_text, otherwise the number; ReadValue checks raw_type first.
  struct Value {
    bool is_text = false;
    std::uint32_t number = 0;
    WideString text;
    // Any other type, byte for byte (0: the value is text or a number).
    std::uint32_t raw_type = 0;
    std::vector<std::uint8_t> raw;
  };
  using Place = std::tuple<SettingsRoot, bool, WideString, WideString>;  // root, view32, key, name

  // Tuples compare member by member, so entries sort by root, view, key and then name; KeyExists
  // and ListKey still scan every entry.
  std::map<Place, Value> values;
  // Each line holds the operation, the root as a number, the key and the name, plus " 32" for the
  // 32-bit view; characters above 0x7F are logged as '?'.
  std::vector<std::string> calls;
  // Answer of every write (0 or an error code).
  std::uint32_t write_result = 0;

  // The calls of the store's own operations, the setup record's bookkeeping
  // (key listings, whole values) left out.
  std::vector<std::string> StoreCalls() const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      // rfind(prefix, 0) is 0 only when the call starts with that prefix, so exactly these four
      // operations are left out.
      if (call.rfind("ListKey", 0) != 0 && call.rfind("ReadValue", 0) != 0 && call.rfind("WriteValue", 0) != 0 &&
          call.rfind("CreateKey", 0) != 0) {
        out.push_back(call);
      }
    }
    return out;
  }

  void SetText(SettingsRoot root, const WideString& key, const WideString& name, const WideString& text) {
    // Always stores in the default view, never in the 32-bit one.
    values[Place(root, false, key, name)] = Value{true, 0, text, 0, {}};
  }

  bool ReadDword(SettingsRoot root, const WideString& key, const WideString& name, bool view32,
                 std::uint32_t& value) override {
    Log("ReadDword", root, key, name, view32);
    auto it = values.find(Place(root, view32, key, name));
    // No conversion: reading a text value as a DWORD fails.
    if (it == values.end() || it->second.is_text) return false;
    value = it->second.number;
    return true;
  }
  std::uint32_t WriteDword(SettingsRoot root, const WideString& key, const WideString& name, std::uint32_t value,
                           bool view32) override {
    Log("WriteDword", root, key, name, view32);
    if (write_result == 0) values[Place(root, view32, key, name)] = Value{false, value, WideString(), 0, {}};
    return write_result;
  }
  std::uint32_t WriteString(SettingsRoot root, const WideString& key, const WideString& name, const WideString& text,
                            bool view32) override {
    Log("WriteString", root, key, name, view32);
    if (write_result == 0) values[Place(root, view32, key, name)] = Value{true, 0, text, 0, {}};
    return write_result;
  }
  bool ReadString(SettingsRoot root, const WideString& key, const WideString& name, std::size_t capacity, bool view32,
                  WideString& out) override {
    Log("ReadString", root, key, name, view32);
    auto it = values.find(Place(root, view32, key, name));
    // The capacity counts the terminating null, so a 5-character text needs a capacity of at least
    // 6.
    if (it == values.end() || !it->second.is_text || it->second.text.size() + 1 > capacity) return false;
    out = it->second.text;
    return true;
  }
  std::uint32_t ValueLength(SettingsRoot root, const WideString& key, const WideString& name, bool view32) override {
    Log("ValueLength", root, key, name, view32);
    auto it = values.find(Place(root, view32, key, name));
    // The text's length plus one for text, 2 for any other value, and 0 when the value is missing.
    return it == values.end() ? 0 : std::uint32_t(it->second.is_text ? it->second.text.size() + 1 : 2);
  }
  void DeleteValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32) override {
    Log("DeleteValue", root, key, name, view32);
    values.erase(Place(root, view32, key, name));
  }
  void DeleteKey(SettingsRoot root, const WideString& key, bool view32) override {
    // Only records the call; values under the key stay in the map, and DeleteKeyTree below does
    // the same.
    Log("DeleteKey", root, key, u"", view32);
  }
  void DeleteKeyTree(SettingsRoot root, const WideString& key) override { Log("DeleteKeyTree", root, key, u"", false); }
  bool KeyExists(SettingsRoot root, const WideString& key, bool view32) override {
    Log("KeyExists", root, key, u"", view32);
    // A key exists only while some value sits directly under it, so a key holding only subkeys
    // answers false.
    for (const auto& v : values) {
      if (std::get<0>(v.first) == root && std::get<1>(v.first) == view32 && std::get<2>(v.first) == key) return true;
    }
    return false;
  }
  bool ReadValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32,
                 RegistryValue& value) override {
    Log("ReadValue", root, key, name, view32);
    auto it = values.find(Place(root, view32, key, name));
    if (it == values.end()) return false;
    const Value& v = it->second;
    value.data.clear();
    if (v.raw_type != 0) {
      value.type = v.raw_type;
      value.data = v.raw;
    } else if (v.is_text) {
      value.type = 1;  // REG_SZ
      // Text becomes little-endian UTF-16 bytes with a two-byte terminator: u"ab" gives 61 00 62
      // 00 00 00.
      for (char16_t c : v.text) {
        value.data.push_back(std::uint8_t(c));
        value.data.push_back(std::uint8_t(c >> 8));
      }
      value.data.insert(value.data.end(), {0, 0});
    } else {
      value.type = 4;  // REG_DWORD
      // Little-endian: 0x01020304 gives the bytes 04 03 02 01.
      for (int i = 0; i < 4; ++i) value.data.push_back(std::uint8_t(v.number >> (8 * i)));
    }
    return true;
  }
  std::uint32_t WriteValue(SettingsRoot root, const WideString& key, const WideString& name,
                           const RegistryValue& value, bool view32) override {
    Log("WriteValue", root, key, name, view32);
    if (write_result != 0) return write_result;
    Value v;
    // Only a type-1 value of even length that ends in 00 00 is taken back as text; the loop stops
    // before that pair, so 61 00 00 00 gives "a".
    if (value.type == 1 && value.data.size() % 2 == 0 && value.data.size() >= 2 && value.data.end()[-1] == 0 &&
        value.data.end()[-2] == 0) {
      v.is_text = true;
      for (std::size_t i = 0; i + 2 < value.data.size(); i += 2) {
        v.text += char16_t(value.data[i] | value.data[i + 1] << 8);
      }
    } else if (value.type == 4 && value.data.size() == 4) {
      v.number = std::uint32_t(value.data[0]) | std::uint32_t(value.data[1]) << 8 |
                 std::uint32_t(value.data[2]) << 16 | std::uint32_t(value.data[3]) << 24;
    } else {
      // Anything else, such as type 1 of odd length or type 4 without exactly four bytes, is kept
      // byte for byte under its type.
      v.raw_type = value.type;
      v.raw = value.data;
    }
    // Replaces the whole earlier value, whatever its form.
    values[Place(root, view32, key, name)] = v;
    return 0;
  }
  // Keys exist here only through their values: an empty key is not kept.
  std::uint32_t CreateKey(SettingsRoot root, const WideString& key, bool view32) override {
    Log("CreateKey", root, key, u"", view32);
    return write_result;
  }
  bool ListKey(SettingsRoot root, const WideString& key, bool view32, std::vector<WideString>& names,
               std::vector<WideString>& subkeys) override {
    Log("ListKey", root, key, u"", view32);
    names.clear();
    subkeys.clear();
    std::set<WideString> below;
    const WideString prefix = key + u"\\";
    for (const auto& v : values) {
      if (std::get<0>(v.first) != root || std::get<1>(v.first) != view32) continue;
      const WideString& k = std::get<2>(v.first);
      if (k == key) {
        names.push_back(std::get<3>(v.first));
      } else if (k.compare(0, prefix.size(), prefix) == 0) {
        // Takes the first segment after the prefix: for key "A", a stored key "A\B\C" adds "B";
        // with no further backslash, find gives npos and substr takes the rest.
        below.insert(k.substr(prefix.size(), k.find(u'\\', prefix.size()) - prefix.size()));
      }
    }
    subkeys.assign(below.begin(), below.end());
    // False for a key with neither values nor anything stored below it.
    return !names.empty() || !subkeys.empty();
  }

 private:
  void Log(const char* what, SettingsRoot root, const WideString& key, const WideString& name, bool view32) {
    // Ends up like "ReadDword 0 Setup Set 32", with the root printed as its number.
    std::string line = std::string(what) + " " + std::to_string(int(root)) + " ";
    for (char16_t c : key) line.push_back(c < 0x80 ? char(c) : '?');
    line += " ";
    for (char16_t c : name) line.push_back(c < 0x80 ? char(c) : '?');
    if (view32) line += " 32";
    calls.push_back(line);
  }
};

}  // namespace zvx
