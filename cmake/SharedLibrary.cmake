# Calls inside a shared library bind to the library's own functions: no
# lookup through the procedure linkage table and inlining across the
# library's own functions. A program can then no longer replace one of the
# library's functions for the library's own calls, which nothing here needs.
function(kv_bind_locally target)
  target_compile_options(${target} PRIVATE -fno-semantic-interposition)
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
endfunction()
