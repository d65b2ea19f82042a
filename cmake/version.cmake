# The version compiled in and packaged is the project's, unless STARVANE_VERSION names a later one:
# a build made to try the self-update has to look newer than the copy it replaces.
set(STARVANE_VERSION "" CACHE STRING "Version to build in place of the project's (empty: the project's)")
if(STARVANE_VERSION)
  if(NOT STARVANE_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "STARVANE_VERSION must be MAJOR.MINOR.PATCH, not \"${STARVANE_VERSION}\"")
  endif()
  set(PROJECT_VERSION "${STARVANE_VERSION}")
  set(PROJECT_VERSION_MAJOR "${CMAKE_MATCH_1}")
  set(PROJECT_VERSION_MINOR "${CMAKE_MATCH_2}")
  set(PROJECT_VERSION_PATCH "${CMAKE_MATCH_3}")
endif()
