# Lists every header each source file includes, directly or through others (the compiler's
# -M), and looks for GL's or EGL's headers among them, or for those of a layer above.
#   COMPILER   the C++ compiler
#   INCLUDES   include directories, separated by commas
#   SOURCES    the source files, separated by commas
#   ABOVE      optional: a folder under PROJECT_ROOT (e.g. render) whose headers count as
#              found instead of GL's
#   EXPECT_GL  OFF: fail when a file includes one; ON: fail when one does not (the control)
string(REPLACE "," ";" SOURCES "${SOURCES}")
string(REPLACE "," ";" INCLUDES "${INCLUDES}")
if(NOT SOURCES)
  message(FATAL_ERROR "no sources to read")
endif()
set(flags -std=c++17 -M)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
set(count 0)
foreach(source IN LISTS SOURCES)
  execute_process(COMMAND ${COMPILER} ${flags} -x c++ ${source}
                  OUTPUT_VARIABLE deps ERROR_VARIABLE errors RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not list the headers of ${source}: ${errors}")
  endif()
  set(seen "")
  if(ABOVE)
    if(deps MATCHES "${PROJECT_ROOT}/${ABOVE}/[A-Za-z0-9_/]+\\.h")
      set(seen "${CMAKE_MATCH_0}")
    endif()
  elseif(deps MATCHES "[ \t/](GL|EGL|GLES[0-9]*)/[A-Za-z0-9_]+\\.h")
    set(seen "${CMAKE_MATCH_0}")
  endif()
  if(EXPECT_GL AND seen STREQUAL "")
    message(FATAL_ERROR "${source} includes none of those headers, yet it should: the reading is broken")
  elseif(NOT EXPECT_GL AND NOT seen STREQUAL "")
    message(FATAL_ERROR "${source} includes ${seen}, which its layer must build without")
  endif()
  math(EXPR count "${count} + 1")
endforeach()
message(STATUS "${count} sources read")
