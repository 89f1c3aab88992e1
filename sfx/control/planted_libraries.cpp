#include "sfx/control/planted_libraries.h"

#include "common/paths.h"
#include "common/strings.h"

namespace zvx {

namespace {

// Libraries Windows has been seen to load from the program's own folder.
const char16_t* const kAlwaysChecked[] = {
    u"version.dll", u"DXGIDebug.dll", u"sfc_os.dll", u"SSPICLI.DLL",
    u"rsaenh.dll",  u"UXTheme.dll",   u"dwmapi.dll", u"cryptbase.dll",
};

// Only a danger where the default search cannot be limited to the system folder.
const char16_t* const kCheckedWithoutDefaultDirectories[] = {
    u"lpk.dll",       u"usp10.dll",      u"clbcatq.dll",   u"comres.dll",     u"ws2_32.dll",
    u"ws2help.dll",   u"psapi.dll",      u"ieframe.dll",   u"ntshrui.dll",    u"atl.dll",
    u"setupapi.dll",  u"apphelp.dll",    u"userenv.dll",   u"netapi32.dll",   u"shdocvw.dll",
    u"crypt32.dll",   u"msasn1.dll",     u"cryptui.dll",   u"wintrust.dll",   u"shell32.dll",
    u"secur32.dll",   u"cabinet.dll",    u"oleaccrc.dll",  u"ntmarta.dll",    u"profapi.dll",
    u"WindowsCodecs.dll", u"srvcli.dll", u"cscapi.dll",    u"slc.dll",        u"imageres.dll",
    u"dnsapi.DLL",    u"iphlpapi.DLL",   u"WINNSI.DLL",    u"netutils.dll",   u"mpr.dll",
    u"devrtl.dll",    u"propsys.dll",    u"mlang.dll",     u"samcli.dll",     u"samlib.dll",
    u"wkscli.dll",    u"dfscli.dll",     u"browcli.dll",   u"rasadhlp.dll",   u"dhcpcsvc6.dll",
    u"dhcpcsvc.dll",  u"XmlLite.dll",    u"linkinfo.dll",  u"cryptsp.dll",    u"RpcRtRemote.dll",
    u"aclui.dll",     u"dsrole.dll",     u"peerdist.dll",
};
static_assert(sizeof(kCheckedWithoutDefaultDirectories) / sizeof(kCheckedWithoutDefaultDirectories[0]) == 53,
              "53 names");

}  // namespace

WideString FindPlantedLibrary(const PlantedLibraryProbe& probe) {
  for (const char16_t* name : kAlwaysChecked) {
    // A debug layer is never wanted, so DXGIDebug.dll beside the module always counts.
    const bool debug_layer = WideString(name) == u"DXGIDebug.dll";
    if (probe.windows_version >= 0x600 && !debug_layer && probe.loads_from_system(name)) continue;
    if (probe.exists_beside_module(name)) return name;
  }
  if (!probe.default_dll_directories) {
    for (const char16_t* name : kCheckedWithoutDefaultDirectories) {
      if (probe.exists_beside_module(name)) return name;
    }
  }
  return WideString();
}

std::uint64_t PreloadListOffset(const char (&field)[8]) {
  if (field[0] == 'x') return 0;
  std::uint64_t offset = 0;
  for (char c : field) {
    if (c < '0' || c > '9') break;
    offset = offset * 10 + std::uint64_t(c - '0');
  }
  return offset;
}

Array<WideString> PreloadListNames(const unsigned char* bytes, std::size_t n) {
  WideString text;
  for (std::size_t i = 0; i + 1 < n; i += 2) text.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
  Array<WideString> names;
  std::size_t position = 0;
  WideString name;
  while (NextArgument(text, position, name)) {
    // A bare name only: with a separator or a drive the library could come
    // from outside the system folder.
    bool bare = true;
    for (char16_t c : name) bare = bare && !IsSeparator(c) && c != u':';
    if (bare) names.push_back(name);
  }
  return names;
}

}  // namespace zvx
