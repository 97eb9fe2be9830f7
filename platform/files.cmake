# The file system and large buffers (target slabfiles): one implementation a
# system, chosen here.
if(WIN32)
  add_library(slabfiles STATIC ${CMAKE_CURRENT_SOURCE_DIR}/files_windows.cpp
                               ${CMAKE_CURRENT_SOURCE_DIR}/bytebuffer_windows.cpp)
else()
  add_library(slabfiles STATIC ${CMAKE_CURRENT_SOURCE_DIR}/files_posix.cpp
                               ${CMAKE_CURRENT_SOURCE_DIR}/bytebuffer_posix.cpp)
endif()
target_sources(slabfiles PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/fileerrors.cpp)
target_include_directories(slabfiles PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(slabfiles PUBLIC cxx_std_20)
