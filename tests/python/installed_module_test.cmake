# Installs the build into PREFIX and imports the installed module with
# Debian's Python from where `cmake --install` put it: it finds the
# installed plug-in from its own folder and renders with it.
include(${CMAKE_CURRENT_LIST_DIR}/../install_build.cmake)

set(check [=[
import os, sys
import numpy, facetta
prefix = os.path.realpath(sys.argv[1])
assert os.path.dirname(os.path.realpath(facetta.__file__)) == os.path.join(prefix, sys.argv[2]), facetta.__file__
plugin = os.path.realpath(facetta.Effect().plugin)
assert plugin == os.path.join(prefix, sys.argv[3], sys.argv[4]), plugin
facetta.Effect().render(numpy.zeros((4, 4, 4), numpy.uint8))
]=])
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=FACETTA_PLUGIN PYTHONPATH=${PREFIX}/${PYTHON_DIR}
    PYTHONDONTWRITEBYTECODE=1
    ${PYTHON} -c "${check}" ${PREFIX} ${PYTHON_DIR} ${PLUGIN_DIR} ${PLUGIN_FILE}
  WORKING_DIRECTORY ${PREFIX}
  ERROR_VARIABLE problem RESULT_VARIABLE result)
file(REMOVE_RECURSE ${PREFIX})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the installed module failed (${result}): ${problem}")
endif()
