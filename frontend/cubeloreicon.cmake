# The window icon: icondraw draws it and writes it as base64 text into the
# build tree, so the picture is made from source on every build.
add_executable(icondraw ${CMAKE_CURRENT_SOURCE_DIR}/icondraw.cpp)
target_include_directories(icondraw PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(icondraw PRIVATE slabplatform)

set(cubeloreicon_text ${CMAKE_CURRENT_BINARY_DIR}/cubeloreicon.inc)
add_custom_command(
  OUTPUT ${cubeloreicon_text}
  COMMAND icondraw ${cubeloreicon_text}
  DEPENDS icondraw
  COMMENT "Drawing the window icon"
  VERBATIM)

add_library(cubeloreicon STATIC ${CMAKE_CURRENT_SOURCE_DIR}/cubeloreicon.cpp ${cubeloreicon_text})
target_include_directories(cubeloreicon PUBLIC ${PROJECT_SOURCE_DIR} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
