# Install rules and the Debian package.
#
# `cmake --install <build> --prefix <dir>` lays the shop out as a Linux
# command-line program expects; CPack's DEB generator packs the same tree,
# rooted at /usr.
include(GNUInstallDirs)

set(SHOP_MAINTAINER "Shop maintainers <shop-maintainers@example.org>" CACHE STRING
  "The package's maintainer, as Debian writes it: Name <address>")
# The package revision: the packaging's own version of the same upstream version.
set(SHOP_PACKAGE_REVISION 1)

# Debian wants the manual page, the changelog and the larger docs compressed
# with gzip -9, without a name or a time stamp in the header, so that the
# same sources give the same bytes.
find_program(SHOP_GZIP gzip REQUIRED)
set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian
  ${packaging_dir}/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_dir}/copyright @ONLY)
set(compressed_docs)
# The guides that the README links: running the shop, and building it from
# source.
set(guides catalogue ledger deployment failover pooling developing)
list(TRANSFORM guides PREPEND ${PROJECT_SOURCE_DIR}/doc/ OUTPUT_VARIABLE guide_sources)
list(TRANSFORM guide_sources APPEND .md)
foreach(source ${PROJECT_SOURCE_DIR}/doc/shop.1 ${PROJECT_SOURCE_DIR}/README.md ${guide_sources}
               ${packaging_dir}/changelog.Debian)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${packaging_dir}/${name}.gz
    COMMAND ${SHOP_GZIP} -9 -n -c ${source} > ${packaging_dir}/${name}.gz
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  list(APPEND compressed_docs ${packaging_dir}/${name}.gz)
endforeach()
add_custom_target(shop_compressed_docs ALL DEPENDS ${compressed_docs})

install(TARGETS shop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A private folder: no other program links the modules, so they have no soname
# and no development files.
install(TARGETS shop_sqlite_module shop_postgres_module LIBRARY DESTINATION ${SHOP_MODULE_DIR})
install(FILES ${packaging_dir}/shop.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
list(TRANSFORM guides REPLACE "(.+)" "${packaging_dir}/\\1.md.gz" OUTPUT_VARIABLE compressed_guides)
install(FILES ${packaging_dir}/README.md.gz ${compressed_guides}
  ${packaging_dir}/changelog.Debian.gz ${packaging_dir}/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The SSH deployment's sshd snippet, for /etc/ssh/sshd_config.d/shop.conf.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/sshd/shop.conf
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples RENAME sshd-shop.conf)
# The log's rotation, /etc/logrotate.d/shop, is the package's alone: an
# install into a prefix (the tests', an operator's /usr/local) must not write
# to the machine's /etc, so it is a component that only CPack installs.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/logrotate/shop
  DESTINATION /etc/logrotate.d COMPONENT package_configuration EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME shop)
# The sample catalogue is documentation: the shop reads its catalogue from the
# folder that --catalogue or SHOP_CATALOGUE names, by default the working
# directory, so an operator copies these files to that folder.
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
set(CPACK_PACKAGE_CONTACT "${SHOP_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME shop)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SHOP_PACKAGE_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary first and indents these lines into the extended
# description that `apt show` prints.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
A customer logs in at a text terminal, browses a catalogue of clothing,
weapons and survival gear read from three plain-text files in the folder
that --catalogue or SHOP_CATALOGUE names (by default the working
directory), fills an order and checks out with an invoice number. A sample
catalogue is in /usr/share/doc/shop/examples.")
# The whole install, and the files under /etc that only the package holds.
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};shop;ALL;/"
  "${CMAKE_BINARY_DIR};shop;package_configuration;/")
# dpkg keeps an operator's changes to a conffile across upgrades.
file(WRITE ${packaging_dir}/conffiles "/etc/logrotate.d/shop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${packaging_dir}/conffiles)
find_program(SHOP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SHOP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

include(CPack)
