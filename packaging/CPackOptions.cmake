# SPDX-License-Identifier: MIT
# Read by cpack when it packs: what the Debian package does differently from
# the portable archive.
if(CPACK_GENERATOR STREQUAL "DEB")
    # The whole install under /usr rather than the portable program folder.
    unset(CPACK_COMPONENTS_ALL)
    set(CPACK_INSTALL_PREFIX /usr)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    # The menu entry names the launcher by the path it has at run time, so the
    # install runs with the final prefix into a staging folder.
    set(CPACK_SET_DESTDIR ON)
    file(STRINGS "${CPACK_SLIDESHOW_DEPENDS}" CPACK_DEBIAN_PACKAGE_DEPENDS)
endif()
