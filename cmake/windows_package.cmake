# The Windows programs: statically linked (no DLL beyond Windows' own), placed at the top of the
# build folder, and packed into fbxbake-<version>-windows-x86_64.zip with what a Windows user
# needs: README-Windows.txt (CR LF), the README, the licence notices, the sample, and the viewer
# page when viewer/ was built (npm run build) before.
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
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/${_package}.zip"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${PROJECT_BINARY_DIR}/package"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_stage}/sample"
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fbxbake> $<TARGET_FILE:fbxdump> ${_documents}
            "${_stage}"
    COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/samples/character.fbx" "${_stage}/sample"
    # The viewer page is built apart; it goes in when it is there.
    COMMAND ${CMAKE_COMMAND} -DFROM=${_viewer} -DTO=${_stage} -P
            "${PROJECT_SOURCE_DIR}/cmake/copy_if_present.cmake"
    COMMAND ${CMAKE_COMMAND} -E chdir "${PROJECT_BINARY_DIR}/package"
            ${CMAKE_COMMAND} -E tar cf "${PROJECT_BINARY_DIR}/${_package}.zip" --format=zip "${_package}"
    DEPENDS fbxbake fbxdump ${_documents} "${PROJECT_SOURCE_DIR}/samples/character.fbx"
            "${PROJECT_SOURCE_DIR}/docs/README-Windows.txt" ${_viewer_dependency}
    COMMENT "Packing ${_package}.zip")
  add_custom_target(windows_package ALL DEPENDS "${PROJECT_BINARY_DIR}/${_package}.zip")
endif()
