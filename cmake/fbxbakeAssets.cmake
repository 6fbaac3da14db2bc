# fbxbake_add_assets(<target> [ALL] OUTPUT_DIRECTORY <dir> FILES <file.fbx>...)
#
# Makes the target <target> build the fbxbake outputs of every file: one custom command per file,
# whose outputs are <dir>/<name>.smo, .amo and .oaf (<name>: the file's name without its last four
# characters, as fbxbake names its outputs) and which depends on the file and on the program. Make
# and Ninja then convert the files in parallel, and again only those that changed (or all of them
# when the program did); a build farm that distributes build commands distributes these too. A
# relative <dir> is taken in the current binary folder, a relative file in the current source
# folder. With ALL the target is part of the default build. The target's FBXBAKE_OUTPUTS property
# lists every output, for installing them.
#
# The program is fbxbake::fbxbake_program; set FBXBAKE_PROGRAM to run another one.
function(fbxbake_add_assets target)
  cmake_parse_arguments(PARSE_ARGV 1 _arg "ALL" "OUTPUT_DIRECTORY" "FILES")
  if(_arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "fbxbake_add_assets: unknown arguments: ${_arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT _arg_OUTPUT_DIRECTORY)
    message(FATAL_ERROR "fbxbake_add_assets(${target}): OUTPUT_DIRECTORY is required")
  endif()
  if(NOT _arg_FILES)
    message(FATAL_ERROR "fbxbake_add_assets(${target}): FILES names no file")
  endif()
  if(FBXBAKE_PROGRAM)
    set(_program "${FBXBAKE_PROGRAM}")
  elseif(TARGET fbxbake::fbxbake_program)
    set(_program "$<TARGET_FILE:fbxbake::fbxbake_program>")
  else()
    message(FATAL_ERROR "fbxbake_add_assets(${target}): no fbxbake program (find_package(fbxbake))")
  endif()
  get_filename_component(_dir "${_arg_OUTPUT_DIRECTORY}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")

  set(_all_outputs "")
  set(_bases "")
  foreach(_file IN LISTS _arg_FILES)
    get_filename_component(_input "${_file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    get_filename_component(_name "${_input}" NAME)
    # The last four characters go whatever they are. On Windows the program counts Unicode
    # characters where CMake counts bytes: names must then end in four ASCII characters.
    string(LENGTH "${_name}" _length)
    math(EXPR _keep "${_length} - 4")
    if(_keep LESS 0)
      set(_keep 0)
    endif()
    string(SUBSTRING "${_name}" ${_keep} -1 _dropped)
    if(CMAKE_HOST_WIN32 AND NOT _dropped MATCHES "^[ -~]*$")
      message(FATAL_ERROR "fbxbake_add_assets(${target}): ${_file}: the name must end in four ASCII characters (.fbx)")
    endif()
    string(SUBSTRING "${_name}" 0 ${_keep} _base)
    if("${_base}" IN_LIST _bases)
      message(FATAL_ERROR "fbxbake_add_assets(${target}): two files give the outputs ${_dir}/${_base}.smo")
    endif()
    list(APPEND _bases "${_base}")
    set(_outputs "${_dir}/${_base}.smo" "${_dir}/${_base}.amo" "${_dir}/${_base}.oaf")
    add_custom_command(
      OUTPUT ${_outputs}
      COMMAND "${_program}" -q -o "${_dir}" -- "${_input}"
      DEPENDS "${_input}" "${_program}"
      COMMENT "Baking ${_name}"
      VERBATIM)
    list(APPEND _all_outputs ${_outputs})
  endforeach()

  if(_arg_ALL)
    add_custom_target(${target} ALL DEPENDS ${_all_outputs})
  else()
    add_custom_target(${target} DEPENDS ${_all_outputs})
  endif()
  set_property(TARGET ${target} PROPERTY FBXBAKE_OUTPUTS ${_all_outputs})
endfunction()
