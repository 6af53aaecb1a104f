# The installed Python package's metadata (honmon-VERSION.dist-info), as
# importlib.metadata and pip find it: made from python/pyproject.toml and
# python/README.md, whose version must be the project's.
file(READ ${PROJECT_SOURCE_DIR}/python/pyproject.toml honmon_pyproject)
if(NOT honmon_pyproject MATCHES "\nversion = \"${PROJECT_VERSION}\"\n")
  message(FATAL_ERROR "python/pyproject.toml does not give the project's version ${PROJECT_VERSION}")
endif()
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(honmon_dist_info ${PROJECT_BINARY_DIR}/python/honmon-${PROJECT_VERSION}.dist-info)
add_custom_command(OUTPUT ${honmon_dist_info}/METADATA ${honmon_dist_info}/top_level.txt
                   COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/python_metadata.py
                           ${PROJECT_SOURCE_DIR}/python ${honmon_dist_info}
                   DEPENDS ${PROJECT_SOURCE_DIR}/cmake/python_metadata.py ${PROJECT_SOURCE_DIR}/python/pyproject.toml
                           ${PROJECT_SOURCE_DIR}/python/README.md VERBATIM)
add_custom_target(python_metadata ALL DEPENDS ${honmon_dist_info}/METADATA)
install(DIRECTORY ${honmon_dist_info} DESTINATION lib/python3/dist-packages COMPONENT python)
