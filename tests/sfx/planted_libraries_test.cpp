/*
 * Checks two parts of the module's library guard: which library name found beside the module makes
 * FindPlantedLibrary stop the run, and how the preload list's position field and its UTF-16 name
 * list are read. The probe gets its answers from two callbacks built from each case's sets. This
 * lets each case decide what exists beside the module and what loads from the system folder, and
 * record every load request the probe makes.
 */
#include "sfx/control/planted_libraries.h"

#include <gtest/gtest.h>

#include <set>

namespace zvx {
namespace {

// One row: the Windows version and directory setting given to the probe, the names present beside
// the module, the names loadable from the system, and the name expected back, which is empty when
// the run goes on.
struct Case {
  const char* label;
  std::uint32_t version;
  bool default_directories;
  std::set<WideString> beside_module;
  std::set<WideString> system_has;
  WideString stops_on;
};

TEST(PlantedLibraries, WhichNameStopsTheRun) {
  const std::set<WideString> all_system = {u"version.dll", u"DXGIDebug.dll", u"sfc_os.dll", u"SSPICLI.DLL",
                                           u"rsaenh.dll",  u"UXTheme.dll",   u"dwmapi.dll", u"cryptbase.dll"};
  const Case cases[] = {
      {"nothing planted", 0x601, true, {}, all_system, u""},
      {"system copy loads: accepted", 0x601, true, {u"version.dll"}, all_system, u""},
      {"debug layer always stops", 0x601, true, {u"DXGIDebug.dll"}, all_system, u"DXGIDebug.dll"},
      {"no system copy: stops", 0x601, true, {u"rsaenh.dll"}, {}, u"rsaenh.dll"},
      {"old Windows checks existence only", 0x501, true, {u"version.dll"}, all_system, u"version.dll"},
      {"first of the list wins", 0x601, true, {u"cryptbase.dll", u"DXGIDebug.dll"}, all_system, u"DXGIDebug.dll"},
      {"long list ignored with default directories", 0x601, true, {u"shell32.dll"}, all_system, u""},
      {"long list without default directories", 0x601, false, {u"shell32.dll"}, all_system, u"shell32.dll"},
      {"long list, last name", 0x601, false, {u"peerdist.dll"}, all_system, u"peerdist.dll"},
      {"short list before long list", 0x601, false, {u"ws2_32.dll", u"sfc_os.dll"}, {}, u"sfc_os.dll"},
  };
  for (const Case& c : cases) {
    PlantedLibraryProbe probe;
    probe.windows_version = c.version;
    probe.default_dll_directories = c.default_directories;
    Array<WideString> loaded;
    // Records each name the probe asks the system to load, so the old-version rows can check that
    // nothing was loaded; a name loads only when the case's system set holds it.
    const auto loads_from_system = [&](const WideString& name) {
      loaded.push_back(name);
      return c.system_has.count(name) != 0;
    };
    const auto exists_beside_module = [&](const WideString& name) { return c.beside_module.count(name) != 0; };
    probe.loads_from_system = loads_from_system;
    probe.exists_beside_module = exists_beside_module;
    EXPECT_EQ(FindPlantedLibrary(probe), c.stops_on) << c.label;
    // Below 0x600 the probe decides on existence beside the module alone; the 0x501 row shows this
    // by stopping on version.dll even though the system set has it.
    if (c.version < 0x600) {
      EXPECT_TRUE(loaded.empty()) << c.label;  // nothing is loaded on old systems
    }
  }
}

TEST(PreloadList, FieldAndNames) {
  const char built_in[8] = {'x', 'l', 'i', 's', 't', 'p', 'o', 's'};
  // A field holding the marker text gives 0, digits followed by spaces read as a decimal number
  // with eight nines the largest, and a field starting with '0' then a letter gives 0.
  EXPECT_EQ(PreloadListOffset(built_in), 0u);
  const char offset[8] = {'1', '2', '3', '4', '5', ' ', ' ', ' '};
  EXPECT_EQ(PreloadListOffset(offset), 12345u);
  const char full[8] = {'9', '9', '9', '9', '9', '9', '9', '9'};
  EXPECT_EQ(PreloadListOffset(full), 99999999u);
  const char zero[8] = {'0', 'a', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(PreloadListOffset(zero), 0u);

  // Names that would reach outside the system folder are left out.
  const std::u16string list =
      u"  winmm.dll ..\\..\\x.dll \"my lib.dll\" sub/y.dll C:z.dll \\\\host\\s\\w.dll\tuser32.dll";
  // Builds the list as UTF-16LE bytes, low byte first. Of the seven names only three stay: the
  // parent reference, the slash, the drive prefix and the network path are dropped, while a quoted
  // name with a space and a tab separator are accepted.
  std::string bytes;
  for (char16_t c : list) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  bytes.push_back('\x41');  // an odd last byte is dropped
  const auto names = PreloadListNames(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  EXPECT_EQ(names, (Array<WideString>{u"winmm.dll", u"my lib.dll", u"user32.dll"}));
  // A NUL unit ends the list, so the 'b' after it is never read.
  const unsigned char stops_at_nul[] = {'a', 0, 0, 0, 'b', 0};
  EXPECT_EQ(PreloadListNames(stops_at_nul, sizeof stops_at_nul), Array<WideString>{u"a"});
}

}  // namespace
}  // namespace zvx
