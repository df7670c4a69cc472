# Install rules and the Debian package.
#
# `cmake --install <build> --prefix <dir>` lays the shop out as a Linux
# command-line program expects; CPack's DEB generator packs the same tree,
# rooted at /usr.
include(GNUInstallDirs)

install(TARGETS shop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/shop.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The sample catalogue is documentation: the shop reads its catalogue from the
# working directory, so an operator copies these files to where it runs.
install(FILES
  ${PROJECT_SOURCE_DIR}/data/clothing.dat
  ${PROJECT_SOURCE_DIR}/data/weapon.dat
  ${PROJECT_SOURCE_DIR}/data/survivalgear.dat
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME shop)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Debian's synopsis style: no leading article, no capital.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive console shop")
set(CPACK_PACKAGE_CONTACT "Shop maintainers <shop-maintainers@example.org>")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME shop)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines into the extended
# description that `apt show` prints.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
A customer logs in at a text terminal, browses a catalogue of clothing,
weapons and survival gear read from three plain-text files in the working
directory, fills an order and checks out with an invoice number. A sample
catalogue is in /usr/share/doc/shop/examples.")
find_program(SHOP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SHOP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
