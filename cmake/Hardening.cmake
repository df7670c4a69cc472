# The distribution's hardening, as Debian's dpkg-buildflags gives it: a
# position-independent executable, a stack protector and stack clash
# protection, control-flow protection where the processor has it, checked
# string and memory functions (_FORTIFY_SOURCE, which needs the optimiser, so
# only in the optimised builds), and full RELRO with immediate binding, so
# that the relocated tables are read-only before main runs.
option(SHOP_HARDENING "Build with the distribution's hardening flags" ON)
if(NOT SHOP_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "SHOP_HAS${flag}" supported)
  check_cxx_compiler_flag(${flag} ${supported})
  if(${supported})
    add_compile_options(${flag})
  endif()
endforeach()
# The sanitizers check memory accesses themselves and do not mix with it.
if(NOT SHOP_SANITIZE)
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro,-z,now)
