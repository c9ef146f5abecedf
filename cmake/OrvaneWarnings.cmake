# Warnings for the project's own targets (never for the framework's sources).
add_library(orvane_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(orvane_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
endif()
