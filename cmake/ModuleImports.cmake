# cmake -DMODULE=<module.so> -DNM=<nm> -DOUTPUT=<file> -P ModuleImports.cmake
#
# Writes, for the program's link, one "--undefined=<symbol>" line for each
# symbol of ours (in the Tessaline namespace) that the module leaves to the
# program. The program's own code may not call all of them, and the linker
# takes from our static libraries only what is called: each line keeps one
# in the program, where the module finds it among the dynamic symbols as it
# loads. The file is rewritten only when the list changes, so that an
# unchanged module does not relink the program.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${NM} -D --undefined-only --format=just-symbols ${MODULE}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm could not read ${MODULE}")
endif()
string(REPLACE "\n" ";" symbols "${symbols}")
list(SORT symbols)
set(lines "")
foreach(symbol IN LISTS symbols)
    string(REGEX REPLACE "@.*" "" symbol "${symbol}")
    if(symbol MATCHES "9Tessaline")
        string(APPEND lines "--undefined=${symbol}\n")
    endif()
endforeach()
file(WRITE ${OUTPUT}.new "${lines}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
