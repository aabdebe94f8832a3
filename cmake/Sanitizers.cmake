# KV_SANITIZE builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report aborts the process, so a memory
# fault fails the test that met it.
if(KV_SANITIZE)
  set(KV_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${KV_SAN_FLAGS})
  add_link_options(${KV_SAN_FLAGS})
endif()
