# libf2c (formatted report output, real power) and BLAS (level-1 kernels) are the
# library's only external dependencies; both come from the distribution.
find_package(BLAS REQUIRED)
find_library(F2C_LIBRARY NAMES f2c REQUIRED)
find_path(F2C_INCLUDE_DIR f2c.h REQUIRED)
add_library(varno_fortran_deps INTERFACE)
target_include_directories(varno_fortran_deps INTERFACE ${F2C_INCLUDE_DIR})
target_link_libraries(varno_fortran_deps INTERFACE ${F2C_LIBRARY} BLAS::BLAS)
