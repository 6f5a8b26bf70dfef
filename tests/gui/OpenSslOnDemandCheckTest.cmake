# The build's check must refuse a program that links OpenSSL at start and name what it
# calls. A copy of a program that does (the command line's) stands in for the window program.
#   cmake -DCHECK=<check script> -DLINKED=<program> -DWORK=<dir> -DREADELF=... -DNM=...
#         -DSSL=<libssl> -DCRYPTO=<libcrypto> -P OpenSslOnDemandCheckTest.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${LINKED} DESTINATION ${WORK})
get_filename_component(name ${LINKED} NAME)
set(program ${WORK}/${name})
execute_process(COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DREADELF=${READELF} -DNM=${NM}
                        -DSSL=${SSL} -DCRYPTO=${CRYPTO} -P ${CHECK}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "the check passed a program that links OpenSSL")
endif()
# CMake folds the message's lines wherever its length says: read it as one line.
string(REGEX REPLACE "[ \n]+" " " flat "${out}")
if(NOT flat MATCHES "would load OpenSSL at start: add these to the list in src/gui/OpenSslOnDemand.cpp: "
   OR NOT flat MATCHES "SSL_connect, SSL_ctrl, ")
  message(FATAL_ERROR "the check failed without naming the functions:\n${out}")
endif()
if(EXISTS ${program})
  message(FATAL_ERROR "the check left the refused program in place")
endif()
