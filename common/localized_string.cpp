#include "common/localized_string.h"

#include <map>

#include "common/strings.h"

namespace zvx {

namespace {

TranslationSource g_translation = nullptr;
platform::ResourceModule g_first_module = nullptr;
bool g_cache_destroyed = false;

// Values of a map keep their address for the life of the map, so the returned
// pointers stay valid while texts are added.
struct Cache {
  std::map<std::uint32_t, WideString> texts;
  ~Cache() { g_cache_destroyed = true; }
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

WideString LookUp(std::uint32_t id) {
  WideString text;
  if (g_translation != nullptr && g_translation(id, text)) return text;
  text.clear();
  if (g_first_module != nullptr && platform::LoadResourceString(g_first_module, id, text)) return text;
  text.clear();
  platform::LoadResourceString(nullptr, id, text);
  return text;
}

}  // namespace

const char16_t* LocalizedString(std::uint32_t id) {
  if (g_cache_destroyed) {
    // A message during process exit still gets its text, in one of eight
    // buffers used in turn.
    static char16_t buffers[8][1024];
    static unsigned next = 0;
    char16_t* buffer = buffers[next++ % 8];
    CopyBounded(buffer, LookUp(id).c_str(), 1024);
    return buffer;
  }
  auto& texts = TheCache().texts;
  auto found = texts.find(id);
  if (found == texts.end()) found = texts.emplace(id, LookUp(id)).first;
  return found->second.c_str();
}

void SetTranslationSource(TranslationSource source) { g_translation = source; }

void SetFirstStringModule(platform::ResourceModule module) { g_first_module = module; }

void ResetLocalizedStringCache() { TheCache().texts.clear(); }

}  // namespace zvx
