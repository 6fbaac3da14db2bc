# The Windows programs: statically linked (no DLL beyond Windows' own), placed at the top of the
# build folder, and packed with the README into fbxbake-<version>-windows-x86_64.zip.
foreach(program fbxbake fbxdump)
  if(TARGET ${program})
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}")
  endif()
endforeach()

if(TARGET fbxbake AND TARGET fbxdump)
  set(_package "fbxbake-${PROJECT_VERSION}-windows-x86_64")
  set(_stage "${PROJECT_BINARY_DIR}/package/${_package}")
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/${_package}.zip"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${PROJECT_BINARY_DIR}/package"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_stage}"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fbxbake> $<TARGET_FILE:fbxdump>
            "${PROJECT_SOURCE_DIR}/README.md" "${_stage}"
    COMMAND ${CMAKE_COMMAND} -E chdir "${PROJECT_BINARY_DIR}/package"
            ${CMAKE_COMMAND} -E tar cf "${PROJECT_BINARY_DIR}/${_package}.zip" --format=zip "${_package}"
    DEPENDS fbxbake fbxdump "${PROJECT_SOURCE_DIR}/README.md"
    COMMENT "Packing ${_package}.zip")
  add_custom_target(windows_package ALL DEPENDS "${PROJECT_BINARY_DIR}/${_package}.zip")
endif()
