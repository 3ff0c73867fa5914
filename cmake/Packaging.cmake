# What `cmake --install` puts in place and the Debian package that scripts/package builds from
# it: the agent in bin/, its README, protocol reference and client examples under share/doc.
include(GNUInstallDirs)

install(FILES README.md docs/protocol.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES examples/client.py examples/client.js DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deskhand)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "deskhand")
set(CPACK_PACKAGE_CONTACT "deskhand developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop-control agent driven over standard input and output")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "A controlling process starts deskhand and sends it one JSON request per line; it lists\n\
windows, captures them as JPEG, renders icons as PNG, moves, fits and restores windows, and\n\
synthesises pointer, button, wheel, key and text input on an X11 desktop.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The runtime libraries come from what the binary really links, so the list cannot go stale;
# the icon libraries and the D-Bus client of the accessibility code, loaded on first use rather
# than linked, are named here and the package test holds this list against the libraries the
# agent loads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "librsvg2-2, libgdk-pixbuf-2.0-0, libglib2.0-0, libcairo2, libsystemd0")
# Icons need an icon theme (Adwaita, with hicolor behind it) and the content types of files.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "adwaita-icon-theme, hicolor-icon-theme, shared-mime-info")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package test builds the release agent and its package the way scripts/package does.
if(DESKHAND_TESTS AND NOT DESKHAND_FUZZ AND DESKHAND_PLATFORM STREQUAL "x11")
  add_test(NAME package.debian COMMAND ${CMAKE_SOURCE_DIR}/tests/package/deb_test.sh)
  set_tests_properties(package.debian PROPERTIES TIMEOUT 900 RUN_SERIAL ON)
endif()
