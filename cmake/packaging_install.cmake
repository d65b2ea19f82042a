# Install-time part of the package (cmake/packaging.cmake sets the SV_ variables): hicolor icons
# scaled from icons/, the manual page and changelog compressed without time stamps, and a
# stripped program and page extension without the compiler's notes, as Debian's own packages are.
if(CMAKE_INSTALL_DO_STRIP)
  foreach(file ${SV_BINDIR}/starvane-companion
      ${SV_PAGE_EXTENSION_DESTINATION}/starvane-page-pipe.so)
    execute_process(COMMAND ${SV_STRIP} --remove-section=.comment --remove-section=.note
      "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${file}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${file}")
    endif()
  endforeach()
endif()
find_program(SV_MAGICK NAMES convert magick)
find_program(SV_GZIP gzip)
if(NOT SV_MAGICK OR NOT SV_GZIP)
  message(FATAL_ERROR "Installing needs ImageMagick and gzip (scripts/setup.sh installs both)")
endif()
set(SV_READABLE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Each size is scaled down from the smallest drawing at least that large.
set(SV_ICON_SOURCES 32 32x32.png 128 128x128.png 256 128x128@2x.png)
foreach(size 32 48 64 128 256)
  set(source)
  set(rest ${SV_ICON_SOURCES})
  while(rest AND NOT source)
    list(POP_FRONT rest drawn file)
    if(drawn GREATER_EQUAL size)
      set(source ${SV_ICON_DIR}/${file})
    endif()
  endwhile()
  set(icon ${SV_PACKAGING_OUT}/icons/${size}x${size}/${SV_APP_ID}.png)
  file(MAKE_DIRECTORY ${SV_PACKAGING_OUT}/icons/${size}x${size})
  execute_process(
    COMMAND ${SV_MAGICK} ${source} -resize ${size}x${size} -depth 8 -strip
      -define png:exclude-chunks=date,time ${icon}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot scale ${source} to ${size} px")
  endif()
  file(INSTALL ${icon} DESTINATION
    "${CMAKE_INSTALL_PREFIX}/${SV_DATADIR}/icons/hicolor/${size}x${size}/apps" ${SV_READABLE})
endforeach()

foreach(doc "starvane-companion.1;${SV_MANDIR}/man1" "changelog;${SV_DATADIR}/doc/${SV_PACKAGE_NAME}")
  list(GET doc 0 name)
  list(GET doc 1 destination)
  execute_process(COMMAND ${SV_GZIP} -9nf ${SV_PACKAGING_OUT}/${name} -c
    OUTPUT_FILE ${SV_PACKAGING_OUT}/${name}.gz RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot compress ${name}")
  endif()
  file(INSTALL ${SV_PACKAGING_OUT}/${name}.gz DESTINATION "${CMAKE_INSTALL_PREFIX}/${destination}"
    ${SV_READABLE})
endforeach()
