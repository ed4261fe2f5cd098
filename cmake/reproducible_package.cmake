# Run by CPack after it wrote the packages (CPACK_POST_BUILD_SCRIPTS): the
# ZIP and the Debian package made again with every date SOURCE_DATE_EPOCH
# (which package_epoch.cmake set), so that two builds of the same commit give
# the same bytes.
execute_process(COMMAND ${CPACK_DUMPLINE_PYTHON} ${CPACK_DUMPLINE_SOURCE_DIR}/packaging/reproducible_archive.py
                        --epoch $ENV{SOURCE_DATE_EPOCH} ${CPACK_PACKAGE_FILES}
                COMMAND_ERROR_IS_FATAL ANY)
