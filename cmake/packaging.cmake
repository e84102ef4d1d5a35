# The release package: the broker, the tool, the SDK (headers and library), the example's
# source, the docs and a SHA256SUMS file, zipped by CPack as
# dist/vantrel-broker-<version>-win64.zip or -win32.zip (scripts/package makes both).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VANTREL_PACKAGE_ARCH win64)
else()
  set(VANTREL_PACKAGE_ARCH win32)
endif()

install(TARGETS VantrelBroker vantrel-peer RUNTIME DESTINATION bin COMPONENT release)
install(TARGETS vantrel_sdk ARCHIVE DESTINATION sdk/lib COMPONENT release)
install(FILES sdk/include/vantrel/broker_client.h sdk/include/vantrel/broker_client.hpp
  DESTINATION sdk/include/vantrel COMPONENT release)
install(FILES examples/minimal_plugin.c DESTINATION examples COMPONENT release)
install(FILES README.md DESTINATION . COMPONENT release)
install(FILES docs/protocol.md docs/sdk.md DESTINATION docs COMPONENT release)

# Written last, over everything installed before it, with paths relative to the package root.
install(CODE [[
  set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/*")
  list(REMOVE_ITEM files SHA256SUMS)
  list(SORT files)
  set(sums "")
  foreach(f IN LISTS files)
    file(SHA256 "${root}/${f}" hash)
    string(APPEND sums "${hash}  ${f}\n")
  endforeach()
  file(WRITE "${root}/SHA256SUMS" "${sums}")
]] COMPONENT release)

# The package takes the programs as built; scripts/package builds just what it needs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vantrel-broker)
set(CPACK_PACKAGE_VENDOR Vantrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME vantrel-broker-${PROJECT_VERSION}-${VANTREL_PACKAGE_ARCH})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_COMPONENTS_ALL release)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# Release programs and library without debug information.
set(CPACK_STRIP_FILES ON)
include(CPack)

# The package test makes its own zip in the build tree, unpacks it and checks it.
add_test(NAME Package.ZipContentsVersionResourcesAndARun
  COMMAND ${PROJECT_SOURCE_DIR}/cmake/check-package
    ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${VANTREL_PACKAGE_ARCH}
    ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${VANTREL_OBJDUMP})
set_tests_properties(Package.ZipContentsVersionResourcesAndARun PROPERTIES TIMEOUT 300
  RUN_SERIAL TRUE)
