# What `cmake --install` puts in place, and the Debian package made of it (`cpack -G DEB`):
#   bin/fbxbake, bin/fbxdump
#   include/fbxbake/     fbxbake.h and the vertex.h it includes
#   lib/libfbxbake.a, lib/libfbxbake.so (Windows: bin/fbxbake.dll and lib/libfbxbake.dll.a)
#   lib/cmake/fbxbake/   config, version and targets files: find_package(fbxbake CONFIG) gives
#                        fbxbake::fbxbake (static), fbxbake::fbxbake_shared, fbxbake::fbxbake_program
#                        and fbxbake_add_assets
#   lib/pkgconfig/fbxbake.pc
#   share/man/man1/fbxbake.1, fbxdump.1
#   share/doc/fbxbake/   README.md, LICENSE, THIRD-PARTY-NOTICES.txt
#   share/fbxbake/       fbxbake-viewer.html, when viewer/ was built (npm run build) before
include(CMakePackageConfigHelpers)

set(FBXBAKE_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/fbxbake")
set(FBXBAKE_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/fbxbake")

set_target_properties(fbxbake PROPERTIES EXPORT_NAME fbxbake_program)
install(TARGETS fbxbake fbxdump EXPORT fbxbakeTargets RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(TARGETS fbxbake_library fbxbake_shared EXPORT fbxbakeTargets
        ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
        RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
        INCLUDES DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}")
install(FILES include/fbxbake/fbxbake.h include/fbxbake/vertex.h
        DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/fbxbake")
install(EXPORT fbxbakeTargets NAMESPACE fbxbake:: DESTINATION "${FBXBAKE_CMAKE_DIR}")

# libdeflate built from its sources is inside the library; the system's is found for the caller.
if(TARGET libdeflate_inflate)
  set(FBXBAKE_LINKS_LIBDEFLATE FALSE)
  set(FBXBAKE_PC_REQUIRES "")
else()
  set(FBXBAKE_LINKS_LIBDEFLATE TRUE)
  set(FBXBAKE_PC_REQUIRES "libdeflate")
endif()
configure_package_config_file(cmake/fbxbakeConfig.cmake.in
  "${PROJECT_BINARY_DIR}/fbxbakeConfig.cmake" INSTALL_DESTINATION "${FBXBAKE_CMAKE_DIR}")
write_basic_package_version_file("${PROJECT_BINARY_DIR}/fbxbakeConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/fbxbakeConfig.cmake"
              "${PROJECT_BINARY_DIR}/fbxbakeConfigVersion.cmake" cmake/fbxbakeAssets.cmake
        DESTINATION "${FBXBAKE_CMAKE_DIR}")

# The .pc file finds its prefix from where it lies, so that the tree can be installed anywhere.
file(RELATIVE_PATH FBXBAKE_PC_PREFIX_FROM_PCDIR "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
string(REGEX REPLACE "/$" "" FBXBAKE_PC_PREFIX_FROM_PCDIR "${FBXBAKE_PC_PREFIX_FROM_PCDIR}")
set(FBXBAKE_PC_LIBS "-pthread")
if(WIN32)
  string(APPEND FBXBAKE_PC_LIBS " -lshell32")
endif()
configure_file(cmake/fbxbake.pc.in "${PROJECT_BINARY_DIR}/fbxbake.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/fbxbake.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

install(FILES docs/man/fbxbake.1 docs/man/fbxdump.1 DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES README.md LICENSE THIRD-PARTY-NOTICES.txt DESTINATION "${FBXBAKE_DOC_DIR}")
# The viewer page is built apart (npm); it is installed when it is there at install time.
set(_viewer "${PROJECT_SOURCE_DIR}/viewer/dist/fbxbake-viewer.html")
install(CODE "if(EXISTS \"${_viewer}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/fbxbake\" TYPE FILE FILES \"${_viewer}\")
endif()")

# cpack -G DEB: a package that installs under /usr.
if(WIN32)
  return()
endif()
set(CPACK_PACKAGE_NAME fbxbake)
set(CPACK_PACKAGE_VENDOR "the fbxbake authors")
set(CPACK_PACKAGE_CONTACT "the fbxbake authors <fbxbake@users.noreply.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "FBX to game mesh and baked animation converter, and its C++ library")
set(CPACK_PACKAGE_DESCRIPTION
  "fbxbake converts FBX scenes (binary or ASCII, versions 6.x and 7.x) into static meshes (.smo), skinned meshes (.amo) and skeleton animation baked at 60 frames per second (.oaf). The package holds the fbxbake and fbxdump programs, the C++ library with its header, CMake package and pkg-config file, and the manual pages.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# The programs' library dependencies as dpkg-shlibdeps finds them (dpkg-dev), else as Debian
# names them. A caller linking the library also needs libdeflate's development files.
find_program(FBXBAKE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(FBXBAKE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libdeflate0, libstdc++6, libgcc-s1, libc6")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdeflate-dev")
include(CPack)
