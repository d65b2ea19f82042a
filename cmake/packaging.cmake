# The Debian package: the program, its desktop entry, hicolor icons, AppStream metadata, manual
# page and the documents Debian asks for, written by CPack (scripts/package.sh runs it).
include(GNUInstallDirs)

set(SV_PACKAGE_NAME starvane-companion)
set(SV_MAINTAINER "The Starvane developers <companion@${STARVANE_GAME_DOMAIN}>")
set(SV_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(SV_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)

# The project's own version was released on this day; a later version built to try the
# self-update (cmake/version.cmake) is dated by the build (SOURCE_DATE_EPOCH when set).
set(SV_FIRST_RELEASE 0.2.0)
if(PROJECT_VERSION VERSION_EQUAL SV_FIRST_RELEASE)
  set(SV_RELEASE_DAY 2026-12-15)
  set(SV_CHANGELOG_DATE "Tue, 15 Dec 2026 12:00:00 +0000")
  set(SV_CHANGELOG_TEXT "First packaged release.")
  set(SV_METAINFO_RELEASES "    <release version=\"${PROJECT_VERSION}\" date=\"${SV_RELEASE_DAY}\"/>")
else()
  string(TIMESTAMP SV_RELEASE_DAY "%Y-%m-%d" UTC)
  string(TIMESTAMP SV_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(SV_CHANGELOG_TEXT "Build of ${PROJECT_VERSION} for trying the self-update.")
  set(SV_METAINFO_RELEASES
    "    <release version=\"${PROJECT_VERSION}\" date=\"${SV_RELEASE_DAY}\"/>\n    <release version=\"${SV_FIRST_RELEASE}\" date=\"2026-12-15\"/>")
endif()

configure_file(${SV_PACKAGING_DIR}/desktop.in ${SV_PACKAGING_OUT}/${STARVANE_APP_ID}.desktop @ONLY)
configure_file(${SV_PACKAGING_DIR}/metainfo.xml.in
  ${SV_PACKAGING_OUT}/${STARVANE_APP_ID}.metainfo.xml @ONLY)
configure_file(${SV_PACKAGING_DIR}/starvane-companion.1.in ${SV_PACKAGING_OUT}/starvane-companion.1
  @ONLY)
configure_file(${SV_PACKAGING_DIR}/changelog.in ${SV_PACKAGING_OUT}/changelog @ONLY)

install(TARGETS starvane-companion RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS starvane-page-pipe LIBRARY DESTINATION ${SV_PAGE_EXTENSION_DESTINATION})
install(FILES ${SV_PACKAGING_OUT}/${STARVANE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${SV_PACKAGING_OUT}/${STARVANE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${SV_PACKAGING_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${SV_PACKAGE_NAME})
# Icons are scaled and documents compressed when installing, so a plain build needs neither
# ImageMagick nor gzip.
install(CODE "
  set(SV_ICON_DIR [[${CMAKE_SOURCE_DIR}/icons]])
  set(SV_PACKAGING_OUT [[${SV_PACKAGING_OUT}]])
  set(SV_APP_ID [[${STARVANE_APP_ID}]])
  set(SV_PACKAGE_NAME [[${SV_PACKAGE_NAME}]])
  set(SV_DATADIR [[${CMAKE_INSTALL_DATADIR}]])
  set(SV_MANDIR [[${CMAKE_INSTALL_MANDIR}]])
  set(SV_BINDIR [[${CMAKE_INSTALL_BINDIR}]])
  set(SV_PAGE_EXTENSION_DESTINATION [[${SV_PAGE_EXTENSION_DESTINATION}]])
  set(SV_STRIP [[${CMAKE_STRIP}]])")
install(SCRIPT ${CMAKE_SOURCE_DIR}/cmake/packaging_install.cmake)

# Fonts the view's characters are drawn with (a test checks every character against them).
file(READ ${SV_PACKAGING_DIR}/fonts.json SV_FONTS_JSON)
string(JSON SV_FONT_COUNT LENGTH "${SV_FONTS_JSON}" fonts)
math(EXPR SV_FONT_LAST "${SV_FONT_COUNT} - 1")
set(SV_FONT_DEPENDS)
foreach(i RANGE ${SV_FONT_LAST})
  string(JSON SV_FONT_PACKAGE GET "${SV_FONTS_JSON}" fonts ${i} package)
  list(APPEND SV_FONT_DEPENDS "${SV_FONT_PACKAGE}")
endforeach()
list(JOIN SV_FONT_DEPENDS ", " SV_FONT_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Starvane developers")
set(CPACK_PACKAGE_CONTACT "${SV_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop companion for the idle space-trading game Starvane")
set(CPACK_PACKAGE_DESCRIPTION
  "A small see-through bar that floats above other windows, plus a tray icon.
After signing in with a game account and a Companion Code it shows the
pilot's status, location, gold and the countdown of a flight, and opens
panels to fly, trade at station shops, read game events and set alarms on
game timers that ring and raise desktop notifications.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
# A companion to a game rather than a game (Debian keeps "games" for programs in /usr/games).
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${STARVANE_GAME_DOMAIN}/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${SV_FONT_DEPENDS}")
# The self-update asks for the administrator's consent through pkexec unless built otherwise.
if(STARVANE_DEB_INSTALLER MATCHES "^pkexec(;|$)" OR NOT DEFINED STARVANE_DEB_INSTALLER)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS pkexec)
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
