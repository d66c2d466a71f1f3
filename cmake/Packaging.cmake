# Installed as Linux software: `cmake --install` puts the three programs in
# bin/, what vurdata lays out into installations (the sources of the form,
# the catalogues and the help) under share/quotarep/, and a manual page for
# each program under share/man/man1/; `cpack -G DEB` makes a Debian package
# of the same tree, its library dependencies found by dpkg-shlibdeps.
include(GNUInstallDirs)

foreach(program quotarep vurprint vurdata)
  target_compile_definitions(${program} PRIVATE VUR_VERSION="${PROJECT_VERSION}")
endforeach()

install(TARGETS quotarep vurprint vurdata RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quotarep)

# Manual pages are compressed as Debian installs them.
set(manual_pages QUOTAREP.1 VURPRINT.1 vurdata.1)
set(compressed_pages "")
foreach(page IN LISTS manual_pages)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set(compressed ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n < \"$0\" > \"$1\"" ${source} ${compressed}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed_pages ${compressed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quotarep)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "participation coefficients of communities of owners, in the terminal")
set(CPACK_PACKAGE_DESCRIPTION
    "QUOTAREP lists the participation coefficients of the units of each property in a\n\
range, in a selection form in the terminal; VURPRINT puts the report on the screen,\n\
in a PDF or a text file, or on a printer; vurdata lays out installations, loads\n\
and checks their data, and makes a work folder for each clerk.")
set(CPACK_PACKAGE_CONTACT "QUOTAREP maintainers <quotarep@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs are linked with (SQLite, ncurses, libpq, libharu,
# libsodium, the C++ runtime) as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The PDF's font; printing goes through lp or lpr.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups-client | lpr")
include(CPack)
