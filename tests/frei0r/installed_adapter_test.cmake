# Installs the build into PREFIX and runs FFMPEG with the installed adapter,
# first from the frei0r folder of the install, then through a link in a
# per-user frei0r folder, as the README tells users to set it up. Each run
# only works when the adapter finds the installed plug-in from where it lies.
if(NOT FFMPEG OR NOT EXISTS "${FFMPEG}")
  message(STATUS "SKIPPED: ffmpeg is not installed, so the installed adapter is not run")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../install_build.cmake)

set(user_folder ${PREFIX}/home/.frei0r-1/lib)
file(MAKE_DIRECTORY ${user_folder})
file(CREATE_LINK ${PREFIX}/${FREI0R_DIR}/facetta.so ${user_folder}/facetta.so SYMBOLIC)

separate_arguments(HOST_ENVIRONMENT)
foreach(folder ${PREFIX}/${FREI0R_DIR} ${user_folder})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env FREI0R_PATH=${folder} --unset=FACETTA_PLUGIN ${HOST_ENVIRONMENT}
      ${FFMPEG} -nostdin -v error -y -f lavfi -i color=c=white:s=32x16 -vf frei0r=facetta
      -frames:v 1 -update 1 ${PREFIX}/out.png
    ERROR_VARIABLE problem RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(REMOVE_RECURSE ${PREFIX})
    message(FATAL_ERROR "ffmpeg failed with the adapter in ${folder} (${result}): ${problem}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
