# The window and its handlers (library dualslabgui) and the program
# (build/slabwright).
pkg_check_modules(TK REQUIRED IMPORTED_TARGET GLOBAL tk)

add_library(dualslabgui
  ${CMAKE_CURRENT_LIST_DIR}/dualslabgui.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tk.cpp)
target_include_directories(dualslabgui PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(dualslabgui
  PUBLIC slabplatform slabdpi
  PRIVATE dualslab cubeloreicon PkgConfig::TK)

add_executable(slabwright ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(slabwright PRIVATE dualslabgui)
set_target_properties(slabwright PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
if(WIN32)
  # A window program (no console), with the window icon as its icon in
  # Explorer and the taskbar.
  set_target_properties(slabwright PROPERTIES WIN32_EXECUTABLE ON)
  target_sources(slabwright PRIVATE ${CMAKE_CURRENT_LIST_DIR}/slabwright.rc)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/slabwright.rc PROPERTIES
    OBJECT_DEPENDS ${cubeloreicon_file} INCLUDE_DIRECTORIES ${CMAKE_CURRENT_BINARY_DIR})
endif()
