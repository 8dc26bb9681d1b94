# The product's fixed names and version: the only place they are written down.
# C++ code reads them from the generated zorvan/product.h; the payload packer and
# the sample payload get them from here as arguments.
set(ZORVAN_VERSION_TEXT "2.4.1591.6512")
set(ZORVAN_APP_NAME "ZorvanUpdater")
set(ZORVAN_SETUP_PROGRAM "ZorvanUpdaterSetup.exe")
set(ZORVAN_UPDATER_PROGRAM "ZorvanUpdater.exe")

# Record names (backslash-separated, relative to the scratch folder) of the two
# programs that the stub starts.
set(ZORVAN_SETUP_RECORD "${ZORVAN_VERSION_TEXT}\\${ZORVAN_SETUP_PROGRAM}")
set(ZORVAN_UPDATER_RECORD ".\\${ZORVAN_UPDATER_PROGRAM}")

configure_file(${CMAKE_CURRENT_LIST_DIR}/product.h.in
               ${CMAKE_BINARY_DIR}/generated/zorvan/product.h @ONLY)
# The manifest goes into every stub without its comments and the blanks
# between elements: the loader reads it the same, and the download is about
# 300 bytes smaller.
file(READ ${PROJECT_SOURCE_DIR}/resources/stub.manifest.in _zorvan_manifest)
string(REGEX REPLACE "<!--[^>]*-->" "" _zorvan_manifest "${_zorvan_manifest}")
string(REGEX REPLACE ">[ \t\r\n]+<" "><" _zorvan_manifest "${_zorvan_manifest}")
string(REGEX REPLACE "[ \t\r\n]+" " " _zorvan_manifest "${_zorvan_manifest}")
string(STRIP "${_zorvan_manifest}" _zorvan_manifest)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/stub.manifest
     CONTENT "${_zorvan_manifest}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/resources/stub.manifest.in)
