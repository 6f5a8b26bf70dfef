# Fails the build when the window program needs OpenSSL at start, naming the OpenSSL
# functions it calls that have no stub in src/gui/OpenSslOnDemand.cpp.
#   cmake -DPROGRAM=<file> -DREADELF=<readelf> -DNM=<nm> -DSSL=<libssl> -DCRYPTO=<libcrypto>
#         -P OpenSslOnDemandCheck.cmake
execute_process(COMMAND ${READELF} -d ${PROGRAM} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} could not read ${PROGRAM}")
endif()
if(NOT dynamic MATCHES "NEEDED\\)[^\n]*\\[lib(ssl|crypto)\\.so")
  return()
endif()

execute_process(COMMAND ${NM} -D --undefined-only ${PROGRAM} OUTPUT_VARIABLE undefined)
execute_process(COMMAND ${NM} -D --defined-only ${SSL} ${CRYPTO} OUTPUT_VARIABLE defined)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*@" defined_names "${defined}")
set(missing "")
string(REGEX MATCHALL "U [A-Za-z_][A-Za-z0-9_]*" undefined_names "${undefined}")
foreach(entry IN LISTS undefined_names)
  string(SUBSTRING "${entry}" 2 -1 name)
  list(FIND defined_names "${name}@" at)
  if(at GREATER -1)
    list(APPEND missing ${name})
  endif()
endforeach()
if(NOT missing)
  set(missing "(none of OpenSSL's functions: a library it links needs OpenSSL)")
endif()
list(JOIN missing ", " missing)
# Removed, so that the next build links it again rather than keeping the refused one.
file(REMOVE ${PROGRAM})
message(FATAL_ERROR "${PROGRAM} would load OpenSSL at start: add these to the list in "
                    "src/gui/OpenSslOnDemand.cpp: ${missing}")
