# cmake -DSRC=... -DDST=... -P CopyDir.cmake: copies a folder that may not exist yet.
file(MAKE_DIRECTORY ${DST})
if(EXISTS ${SRC})
  file(COPY ${SRC}/ DESTINATION ${DST})
endif()
