# Configures, builds and runs tests/subproject/outer against ROOT in WORK.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_PHYSICAL_CORES)
foreach(step
    "${CMAKE_COMMAND};-S;${CMAKE_CURRENT_LIST_DIR}/outer;-B;${WORK};-DSLABWRIGHT_ROOT=${ROOT};-DCMAKE_CXX_COMPILER=${CXX}"
    "${CMAKE_COMMAND};--build;${WORK};--target;outer;-j${cores}"
    "${WORK}/outer;${ROOT}/tests/subproject/outer/twoviews.ppm;${WORK}/twoviews.vox")
  execute_process(COMMAND ${step} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${step}")
  endif()
endforeach()
file(SIZE ${WORK}/twoviews.vox size)
if(NOT size EQUAL 1104)
  message(FATAL_ERROR "twoviews.vox is ${size} bytes, not 1104")
endif()
