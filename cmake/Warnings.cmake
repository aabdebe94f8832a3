# Warning flags shared by every target of the project.
option(KV_WARNINGS_AS_ERRORS "Fail the build of the library and the platform stand-in on any warning" OFF)

function(kv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# The library and the stand-in build clean; with KV_WARNINGS_AS_ERRORS on
# (as CI builds them) a new warning fails the build.
function(kv_warnings_as_errors target)
  if(KV_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
