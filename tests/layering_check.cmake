# Lower layers never include higher ones: common/ includes nothing of sfx/ or
# uninstall/, the engine in sfx/zip/ nothing of sfx/control/, and sfx/ and
# uninstall/ nothing of each other.
set(rules
  "common|sfx/|uninstall/"
  "sfx/zip|sfx/control/|uninstall/"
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
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "includes across layers:\n${failures}")
endif()
