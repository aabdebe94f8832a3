# Warning flags shared by every target of the project.
option(KV_WARNINGS_AS_ERRORS "Fail the build of the library and the platform stand-in on any warning" OFF)

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# The library and the stand-in build clean; with KV_WARNINGS_AS_ERRORS on
# (as CI builds them) a new warning fails the build.
# clang's -Wall also reports two patterns of the handle design, which stay
# warnings: handles are values with virtual members and no virtual
# destructor, held and destroyed as their own type (never deleted through a
# base), and bodies give some virtual members overloads of their own.
function(kv_warnings_as_errors target)
  if(KV_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_compile_options(${target} PRIVATE -Wno-error=delete-non-abstract-non-virtual-dtor
                                               -Wno-error=overloaded-virtual)
    endif()
  endif()
endfunction()
