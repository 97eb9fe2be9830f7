# The process DPI calls: the real ones on Windows, stand-ins elsewhere.
if(WIN32)
  add_library(slabdpi STATIC ${CMAKE_CURRENT_SOURCE_DIR}/dpi_windows.cpp)
else()
  add_library(slabdpi STATIC ${CMAKE_CURRENT_SOURCE_DIR}/dpi_other.cpp)
endif()
target_include_directories(slabdpi PUBLIC ${PROJECT_SOURCE_DIR})
