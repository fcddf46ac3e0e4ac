# Read by cpack for each package it makes: the zip unpacks into a folder of
# its own, while the installer's folder is the one the user chooses.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
