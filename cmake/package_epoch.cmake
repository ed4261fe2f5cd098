# Read by CPack before it installs and packages (CPACK_PROJECT_CONFIG_FILE):
# SOURCE_DATE_EPOCH, or where it is not set, the time of the commit that the
# sources are, for all that CPack runs. strip dates a Windows program by it
# (else by the time of packaging), and the post-build script
# (reproducible_package.cmake) the members of the archives.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_DUMPLINE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    # Sources without git's history (an unpacked release): the date of their
    # licence file, which unpacking keeps.
    file(TIMESTAMP ${CPACK_DUMPLINE_SOURCE_DIR}/LICENSE epoch "%s" UTC)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
if(NOT "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is no number of seconds: $ENV{SOURCE_DATE_EPOCH}")
endif()
