# Hostile picture and folder names through the whole program: typed,
# dropped and chosen in the dialog, each route on an X server of its own.
foreach(route typed dropped chosen)
  add_test(NAME hostile_${route}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/hostile.py ${route}
            --program $<TARGET_FILE:slabwright> --wmclose $<TARGET_FILE:wmclose>)
  set_tests_properties(hostile_${route} PROPERTIES TIMEOUT 240 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
endforeach()
