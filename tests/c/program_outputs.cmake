# cmake -DPROGRAM=fbxbake -DCORPUS=<corpus> -DOUTPUT=<folder> -P program_outputs.cmake
# The program's three files of every corpus file, made afresh in OUTPUT. The corpus holds files
# the program refuses: its status says only that some were (1), not that the run broke (above 2).
file(REMOVE_RECURSE "${OUTPUT}")
if(NOT EXISTS "${CORPUS}/fbx")
  message(STATUS "the shared corpus is absent: ${CORPUS}")
  return()
endif()
file(MAKE_DIRECTORY "${OUTPUT}")
execute_process(COMMAND "${PROGRAM}" -q -j 2 -o "${OUTPUT}" "${CORPUS}/fbx"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
if(NOT status MATCHES "^[012]$")
  message(FATAL_ERROR "${PROGRAM} ended with ${status} on ${CORPUS}/fbx")
endif()
