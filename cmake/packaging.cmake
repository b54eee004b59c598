# What `cmake --install` puts under the prefix, and the Debian package of
# the same files. Only the tool, its man page and its documents: no
# libraries, headers or tests.
include(GNUInstallDirs)

install(TARGETS tubewrap RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page's version comes from project(), like --version's.
configure_file(${PROJECT_SOURCE_DIR}/docs/tubewrap.1 ${PROJECT_BINARY_DIR}/tubewrap.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tubewrap.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES README.md LICENSE examples/flat_label.stl DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME tubewrap)
set(CPACK_PACKAGE_VENDOR "the tubewrap authors")
set(CPACK_PACKAGE_CONTACT "the tubewrap authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bend a flat STL part onto a tube")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "tubewrap reads a triangle mesh in STL (ASCII or binary), wraps every vertex around a "
       "cylinder whose axis runs parallel to Y, refining facets to a tolerance, and writes the "
       "bent mesh: for labels, grips and sleeves that must sit on a round bar or pipe.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tubewrap.example")
# Depends from the libraries the binary links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
