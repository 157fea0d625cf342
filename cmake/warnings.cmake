# Warnings are errors in the project's own code; third-party code is built without them.
add_library(rvuvc_warnings INTERFACE)
target_compile_options(rvuvc_warnings INTERFACE -Wall -Wextra -Werror)
