# Fails when LIBRARY or EXECUTABLE needs an MPI library, directly or through another library.
file(GET_RUNTIME_DEPENDENCIES
  LIBRARIES ${LIBRARY}
  EXECUTABLES ${EXECUTABLE}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved)
list(LENGTH resolved count)
if(count EQUAL 0)
  message(FATAL_ERROR "no dependencies found for ${LIBRARY} and ${EXECUTABLE}: the check saw nothing")
endif()
foreach(dependency ${resolved} ${unresolved})
  if(dependency MATCHES "lib(mpi|open-pal|open-rte|pmix)[^/]*$")
    message(FATAL_ERROR "${LIBRARY} or ${EXECUTABLE} needs ${dependency}")
  endif()
endforeach()
