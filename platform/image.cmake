# The image codec, quantiser, scaling and base64 (target slabplatform).
# Each format's library is found as a plain imported target; the Windows
# build finds the same libraries, built from Debian's sources, the same way.
find_path(STB_INCLUDE_DIR stb/stb_image.h REQUIRED)
find_package(JPEG REQUIRED)
find_package(GIF 5 REQUIRED)
find_package(TIFF REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)

add_library(slabplatform STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/decodeimage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pngdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/jpegdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/gifdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tiffdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/webpdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dibdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/icodecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/pnmdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/psddecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/stbdecode.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/quantise.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/scale.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base64.cpp)
target_include_directories(slabplatform PUBLIC ${PROJECT_SOURCE_DIR})
target_include_directories(slabplatform SYSTEM PRIVATE ${STB_INCLUDE_DIR})
target_compile_features(slabplatform PUBLIC cxx_std_20)
target_link_libraries(slabplatform PUBLIC slabfiles PRIVATE PkgConfig::WEBP TIFF::TIFF GIF::GIF JPEG::JPEG PNG::PNG)

