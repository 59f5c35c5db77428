# What a Debian package of the server holds, and how CPack makes it (./zeltra package):
# the binary, the templates and the pages' files (the front-end packages' copies in
# dist/vendor/ included), the systemd unit, and the maintainer scripts that make the
# secrets directory and enable the service. The libraries it depends on are those the
# binary links, as dpkg-shlibdeps finds them.
install(TARGETS zeltra RUNTIME DESTINATION sbin)
install(DIRECTORY templates/ DESTINATION share/zeltra/templates)
install(DIRECTORY dist/ DESTINATION share/zeltra/dist)
install(FILES packaging/debian/zeltra.service DESTINATION lib/systemd/system)
install(FILES README.md docs/deployment.md docs/operations.md DESTINATION share/doc/zeltra)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeltra)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "zeltra developers <zeltra@${ZELTRA_DOMAIN}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "school staff server: teachers, classes, subjects and their hours")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "mariadb-server")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst"
    "${PROJECT_SOURCE_DIR}/packaging/debian/prerm"
    "${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
