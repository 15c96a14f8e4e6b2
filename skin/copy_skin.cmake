# Copies the skin (everything here but the build files and the image generator) to DEST.
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f ${files})
  if(f MATCHES "^(CMakeLists.txt|copy_skin.cmake|tools/)")
    continue()
  endif()
  configure_file(${SRC}/${f} ${DEST}/${f} COPYONLY)
endforeach()
