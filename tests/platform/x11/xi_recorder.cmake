# The XInput2 recorder: a library for tests and a command-line tool for benchmarks and scripts. Included from
# the tests and from the benchmarks, whichever comes first, so it exists whether or not tests are built.
include_guard(GLOBAL)
find_package(PkgConfig REQUIRED)
pkg_check_modules(QN_XI_DEPS REQUIRED GLOBAL IMPORTED_TARGET x11 xi)
find_package(Threads REQUIRED)

add_library(qn_xi_recorder STATIC ${CMAKE_CURRENT_LIST_DIR}/xi_recorder.cpp)
target_include_directories(qn_xi_recorder PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(qn_xi_recorder PUBLIC Threads::Threads PRIVATE PkgConfig::QN_XI_DEPS)

add_executable(xi-recorder ${CMAKE_CURRENT_LIST_DIR}/xi_recorder_main.cpp)
target_link_libraries(xi-recorder PRIVATE qn_xi_recorder)
