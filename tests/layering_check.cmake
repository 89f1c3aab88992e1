# Lower layers never include higher ones: common/ includes nothing of sfx/ or
# uninstall/, the engine in sfx/zip/ nothing of sfx/control/ (nor do its
# command-line driver and its tests, which stand on the engine alone), and sfx/ and
# uninstall/ nothing of each other. Nothing in the programs includes the tools,
# and the portable code stays portable: Windows headers only in *_win files and
# the programs' entry points.
set(rules
  "common|sfx/|uninstall/"
  "sfx/zip|sfx/control/|uninstall/"
  "tools/zipextract|sfx/control/|uninstall/"
  "tests/zip|sfx/control/|uninstall/"
  "sfx|uninstall/|uninstall/"
  "uninstall|sfx/|sfx/")
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 first)
  list(GET parts 2 second)
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.inc")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      foreach(forbidden IN ITEMS ${first} ${second})
        if(line MATCHES "\"${forbidden}")
          file(RELATIVE_PATH rel "${ROOT}" "${source}")
          string(APPEND failures "  ${rel}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
set(windows_headers "[Ww]indows|winbase|winuser|winnt|winreg|winternl|wincrypt|winioctl|winver|shlobj|shlobj_core|shellapi|shlwapi|shobjidl|commctrl|commdlg|objbase|ole2|oleauto|olectl|exdisp|mshtml|richedit|gdiplus|aclapi|sddl|accctrl|psapi|tlhelp32|knownfolders|propkey|uxtheme")
foreach(folder IN ITEMS common sfx uninstall)
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.inc")
  foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME)
    file(RELATIVE_PATH rel "${ROOT}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      if(line MATCHES "[<\"](\\.\\./)*tools/")
        string(APPEND failures "  ${rel}: ${line} (the programs never include the tools)\n")
      endif()
      if(NOT name MATCHES "_win\\.(cpp|h)$" AND NOT name STREQUAL "main.cpp"
         AND line MATCHES "<(${windows_headers})\\.h>")
        string(APPEND failures "  ${rel}: ${line} (a Windows header outside the *_win files and entry points)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "includes across layers:\n${failures}")
endif()
