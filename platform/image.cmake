# The image codec, quantiser, scaling and base64 (target slabplatform).
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)

add_library(slabplatform STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/decodeimage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pngdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stbdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/icodecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pnmdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/quantise.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/scale.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base64.cpp)
target_include_directories(slabplatform PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(slabplatform SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_features(slabplatform PUBLIC cxx_std_20)
target_link_libraries(slabplatform PUBLIC slabfiles PRIVATE PNG::PNG)

if(SLABWRIGHT_SANITIZE)
  # stb_image's JPEG bit reader shifts by more than 31 bits on some damaged
  # files, a fault of the library that only feeds it garbage bits; the
  # sanitizers still watch everything else there, memory above all. Likewise
  # its PSD reader, taking out the white matte, turns a channel darker than
  # the matte (which no matted file holds) into a byte out of range; clang
  # checks that conversion under -fsanitize=undefined, g++ does not.
  set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/stbdecode.cpp
                              PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-exponent;-fno-sanitize=float-cast-overflow")
endif()
