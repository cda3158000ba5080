# Installs the build into PREFIX and asks the installed tool, which has no
# plug-in beside it, to report the one in PREFIX/PLUGIN_DIR.
include(${CMAKE_CURRENT_LIST_DIR}/../install_build.cmake)
execute_process(COMMAND ${PREFIX}/bin/facetta info
  OUTPUT_VARIABLE report ERROR_VARIABLE problem RESULT_VARIABLE result)
file(REMOVE_RECURSE ${PREFIX})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed tool failed (${result}): ${problem}")
endif()
string(FIND "${report}" "Plug-in: ${PREFIX}/${PLUGIN_DIR}/Facetta.so" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed tool did not report ${PREFIX}/${PLUGIN_DIR}/Facetta.so:\n${report}")
endif()
