# The window icon: icondraw draws it and writes it as base64 text into the
# build tree, so the picture is made from source on every build.
add_executable(icondraw ${CMAKE_CURRENT_SOURCE_DIR}/icondraw.cpp)
target_include_directories(icondraw PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(icondraw PRIVATE slabplatform)

set(cubeloreicon_text ${CMAKE_CURRENT_BINARY_DIR}/cubeloreicon.inc)
set(cubeloreicon_outputs ${cubeloreicon_text})
set(icondraw_command icondraw)
if(WIN32)
  # The same icon, as an icon file, for the program's icon resource; the
  # drawing program runs under the cross build's emulator.
  set(cubeloreicon_file ${CMAKE_CURRENT_BINARY_DIR}/slabwright.ico)
  list(APPEND cubeloreicon_outputs ${cubeloreicon_file})
  set(icondraw_command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:icondraw>)
endif()
add_custom_command(
  OUTPUT ${cubeloreicon_outputs}
  COMMAND ${icondraw_command} ${cubeloreicon_outputs}
  DEPENDS icondraw
  COMMENT "Drawing the window icon"
  VERBATIM)

add_library(cubeloreicon STATIC ${CMAKE_CURRENT_SOURCE_DIR}/cubeloreicon.cpp ${cubeloreicon_text})
target_include_directories(cubeloreicon PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
