# Write faults and pictures at the limits through the whole program.
foreach(scenario faults_write faults_limits)
  add_test(NAME app_${scenario}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/faults.py ${scenario}
            --program $<TARGET_FILE:slabwright> --wmclose $<TARGET_FILE:wmclose>)
  set_tests_properties(app_${scenario} PROPERTIES TIMEOUT 240 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endforeach()
