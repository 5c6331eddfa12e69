# The project's one version. paneld --version reports it, the client
# library's file name and SONAME carry it (the SONAME its major), and the
# module sources are installed for dkms under it; debian/changelog names the
# same upstream version (debian/rules stops a package build that differs).
# `cmake -P cmake/PanelVersion.cmake` prints it.
set(PANEL_VERSION 0.1.0)
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${PANEL_VERSION}")
endif()
