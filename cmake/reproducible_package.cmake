# Run by CPack after it wrote the packages (CPACK_POST_BUILD_SCRIPTS): the
# ZIP and the Debian package made again with every date SOURCE_DATE_EPOCH,
# or, where it is not set, the time of the commit that the sources are, so
# that two builds of the same commit give the same bytes.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git -C ${CPACK_DUMPLINE_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status ERROR_QUIET)
  if(NOT status EQUAL 0 OR epoch STREQUAL "")
    # Sources without git's history (an unpacked release): the date of their
    # licence file, which unpacking keeps.
    file(TIMESTAMP ${CPACK_DUMPLINE_SOURCE_DIR}/LICENSE epoch "%s" UTC)
  endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is no number of seconds: ${epoch}")
endif()
execute_process(COMMAND ${CPACK_DUMPLINE_PYTHON} ${CPACK_DUMPLINE_SOURCE_DIR}/packaging/reproducible_archive.py
                        --epoch ${epoch} ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
