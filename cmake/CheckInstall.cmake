# Installs the build into a scratch prefix and checks that the binary lands in
# its bin/. Run as: cmake -DBUILD_DIR=... -DPREFIX=... -P CheckInstall.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with status ${rc}")
endif()
execute_process(COMMAND "${PREFIX}/bin/tervo-test-complexity" --version
                OUTPUT_VARIABLE version RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT version STREQUAL "tervo-test-complexity ${VERSION}\n")
  message(FATAL_ERROR "installed binary answered '${version}' with status ${rc}")
endif()
