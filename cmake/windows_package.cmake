# The Windows programs: statically linked (no DLL beyond Windows' own), placed at the top of the
# build folder, and packed into fbxbake-<version>-windows-x86_64.zip with what a Windows user
# needs: README-Windows.txt (CR LF), the README, the licence notices, the sample, the viewer
# page when viewer/ was built (npm run build) before, and for callers of the library fbxbake.dll
# beside the programs, its import library in lib/, the headers in include/fbxbake/ and the Python
# package in python/fbxbake/ (which finds the DLL two folders up).
foreach(program fbxbake fbxdump)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
  endif()
endforeach()

if(TARGET fbxbake AND TARGET fbxdump)
  set(_package "fbxbake-${PROJECT_VERSION}-windows-x86_64")
  set(_stage "${PROJECT_BINARY_DIR}/package/${_package}")
  set(_readme "${PROJECT_BINARY_DIR}/README-Windows.txt")
  configure_file(docs/README-Windows.txt "${_readme}" @ONLY NEWLINE_STYLE CRLF)
  set(_viewer "${PROJECT_SOURCE_DIR}/viewer/dist/fbxbake-viewer.html")
  # Packed again when the page is rebuilt, if it was there when the build was configured.
  set(_viewer_dependency "")
  if(EXISTS "${_viewer}")
    set(_viewer_dependency "${_viewer}")
  endif()
  set(_documents "${_readme}" "${PROJECT_SOURCE_DIR}/README.md" "${PROJECT_SOURCE_DIR}/LICENSE"
                 "${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt")
  set(_headers "${PROJECT_SOURCE_DIR}/include/fbxbake/fbxbake.h"
               "${PROJECT_SOURCE_DIR}/include/fbxbake/vertex.h"
               "${PROJECT_SOURCE_DIR}/include/fbxbake/fbxbake_c.h")
  set(_python "${PROJECT_SOURCE_DIR}/python/fbxbake/__init__.py"
              "${PROJECT_SOURCE_DIR}/python/fbxbake/_native.py"
              "${PROJECT_SOURCE_DIR}/python/fbxbake/distributed.py"
              "${PROJECT_SOURCE_DIR}/python/fbxbake/py.typed")
  set(_python_location "${PROJECT_BINARY_DIR}/package-python-location.py")
  file(WRITE "${_python_location}"
       "# The shared library's path from this package's folder, in the Windows zip.\nLIBRARY_FROM_PACKAGE = \"../../fbxbake.dll\"\n")
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/${_package}.zip"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${PROJECT_BINARY_DIR}/package"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_stage}/sample"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fbxbake> $<TARGET_FILE:fbxdump> ${_documents}
            "${_stage}"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/samples/character.fbx" "${_stage}/sample"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_stage}/lib" "${_stage}/include/fbxbake"
            "${_stage}/python/fbxbake"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fbxbake_shared> "${_stage}"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_LINKER_FILE:fbxbake_shared> "${_stage}/lib"
    COMMAND ${CMAKE_COMMAND} -E copy ${_headers} "${_stage}/include/fbxbake"
    COMMAND ${CMAKE_COMMAND} -E copy ${_python} "${_stage}/python/fbxbake"
    COMMAND ${CMAKE_COMMAND} -E copy "${_python_location}" "${_stage}/python/fbxbake/_location.py"
    # The viewer page is built apart; it goes in when it is there.
    COMMAND ${CMAKE_COMMAND} -DFROM=${_viewer} -DTO=${_stage} -P
            "${PROJECT_SOURCE_DIR}/cmake/copy_if_present.cmake"
    COMMAND ${CMAKE_COMMAND} -E chdir "${PROJECT_BINARY_DIR}/package"
            ${CMAKE_COMMAND} -E tar cf "${PROJECT_BINARY_DIR}/${_package}.zip" --format=zip "${_package}"
    DEPENDS fbxbake fbxdump fbxbake_shared ${_documents} ${_headers} ${_python} "${PROJECT_SOURCE_DIR}/samples/character.fbx"
            "${PROJECT_SOURCE_DIR}/docs/README-Windows.txt" ${_viewer_dependency}
    COMMENT "Packing ${_package}.zip")
  add_custom_target(windows_package ALL DEPENDS "${PROJECT_BINARY_DIR}/${_package}.zip")
endif()
