# simdjson where only its run-time library is installed for the target architecture: Debian's
# development package of it cannot be installed for two architectures at once. Its one header
# is the same for every architecture, so the host's header is used with the target's library,
# with the settings Debian's own package configuration gives its users.
find_path(SIMDJSON_INCLUDE_DIR simdjson.h REQUIRED)
find_library(SIMDJSON_LIBRARY NAMES simdjson libsimdjson.so.14 REQUIRED)
add_library(simdjson::simdjson SHARED IMPORTED)
set_target_properties(simdjson::simdjson PROPERTIES
  IMPORTED_LOCATION "${SIMDJSON_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${SIMDJSON_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS "SIMDJSON_THREADS_ENABLED=1"
  INTERFACE_LINK_LIBRARIES "Threads::Threads")
