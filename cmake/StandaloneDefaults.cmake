# What a part of the project sets when it is built on its own
# (cmake -S service|tools|web): C++20 without compiler extensions, a compile
# database, a RelWithDebInfo build unless another is asked for, and the
# usual warnings. A larger build that adds the part sets its own.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
add_compile_options(-Wall -Wextra)
