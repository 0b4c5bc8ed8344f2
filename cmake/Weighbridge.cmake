# moc only re-runs for the files it saw last time: when a folder gains or
# loses a file, make it scan the folder again.
function(wb_autogen_refresh target srcs)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}.sources)
  string(JOIN "\n" joined ${srcs})
  set(old "")
  if(EXISTS ${list_file})
    file(READ ${list_file} old)
  endif()
  if(NOT old STREQUAL joined)
    file(WRITE ${list_file} "${joined}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp)
  endif()
endfunction()

# One static library per source folder: every .cpp/.h of the folder except main.cpp.
# A folder without sources yet becomes an interface library, so dependants still link.
function(wb_folder_library name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  set(has_cpp OFF)
  foreach(s ${srcs})
    if(s MATCHES "\\.cpp$")
      set(has_cpp ON)
    endif()
  endforeach()
  if(has_cpp)
    add_library(${name} STATIC ${srcs})
    wb_autogen_refresh(${name} "${srcs}")
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# A program: main.cpp of the folder, its libraries, and its own version block.
function(wb_program name)
  cmake_parse_arguments(ARG "" "DESCRIPTION;INTERNAL" "LINKS" ${ARGN})
  set(VB_PROGRAM ${name})
  set(VB_DESCRIPTION "${ARG_DESCRIPTION}")
  set(VB_INTERNAL "${ARG_INTERNAL}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/VersionBlock.cpp.in
    ${CMAKE_BINARY_DIR}/generated/VersionBlock_${name}.cpp @ONLY)
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp
    ${CMAKE_BINARY_DIR}/generated/VersionBlock_${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
endfunction()
