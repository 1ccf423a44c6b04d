# What `cmake --install` puts where (GNUInstallDirs), and the Debian package
# CPack makes of it:
#   bin/                    the programs of CORVANE_PROGRAMS
#   share/corvane/          cvmsg.err, the message file dbmake falls back to
#   share/man/man1/         the programs' manual pages
#   share/doc/corvane/      README.md
# The package is made in the build directory: cpack --config CPackConfig.cmake.
install(TARGETS ${CORVANE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/cvmsg.err
  DESTINATION ${CMAKE_INSTALL_DATADIR}/${CORVANE_DATA_NAME})
foreach(program IN LISTS CORVANE_PROGRAMS)
  install(FILES ${PROJECT_SOURCE_DIR}/${program}/${program}.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVANE_DATA_NAME})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-db)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Corvane maintainers")
set(CPACK_PACKAGE_CONTACT "the Corvane maintainers <maintainers@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Corvane database programs: create, repair, check and export the databases")
set(CPACK_PACKAGE_DESCRIPTION
  "dbmake creates the empty customer and activity databases of the Corvane\n\
business application, rekey repairs them by rebuilding every store from its\n\
data file, dbcheck checks them read-only, and dbexport exports them to\n\
SQLite, CSV and JSON Lines. The files are those of the DOS programs byte\n\
for byte.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries the programs link (libc, libstdc++, SQLite) as
# dependencies of the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
