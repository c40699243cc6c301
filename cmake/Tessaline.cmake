# Helpers shared by every folder of the project.

set(TESSALINE_TEST_RUNNER ${PROJECT_SOURCE_DIR}/Tests/Support/run-test)

# tessaline_add_test(<name> SOURCES <files…> [LIBRARIES <targets…>]
#                    [DESKTOP] [TIMEOUT <seconds>] [ENVIRONMENT <VAR=value…>])
#
# Builds one QtTest executable and registers it with CTest. Every test runs
# through Tests/Support/run-test, which gives it a fresh home folder, UTC, a
# fixed locale and its own session bus. DESKTOP tests also get their own X
# server with a window manager and a compositor, so that tests that click or
# grab the screen never see each other's windows.
function(tessaline_add_test name)
    cmake_parse_arguments(T "DESKTOP" "TIMEOUT" "SOURCES;LIBRARIES;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test tessaline_warnings ${T_LIBRARIES})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set(mode plain)
    if(T_DESKTOP)
        set(mode desktop)
    endif()
    add_test(NAME ${name} COMMAND ${TESSALINE_TEST_RUNNER} ${mode} $<TARGET_FILE:${name}>)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    # Sanitized code runs a few times slower.
    if(TESSALINE_SANITIZE)
        math(EXPR T_TIMEOUT "${T_TIMEOUT} * 3")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "TESSALINE_SOURCE_DIR=${PROJECT_SOURCE_DIR};TESSALINE_BUILD_DIR=${CMAKE_BINARY_DIR};${T_ENVIRONMENT}")
endfunction()

# tessaline_add_library(<name> [QML_URI <uri>] SOURCES … [QML_FILES …] [LIBRARIES …])
#
# A static library for one room of the application. With QML_URI it is also
# a QML module whose views sit beside their C++ types.
function(tessaline_add_library name)
    cmake_parse_arguments(L "" "QML_URI" "SOURCES;QML_FILES;RESOURCES;PUBLIC_LIBRARIES;LIBRARIES" ${ARGN})
    if(L_QML_URI)
        qt_add_library(${name} STATIC)
        qt_add_qml_module(${name}
            URI ${L_QML_URI}
            VERSION 1.0
            RESOURCE_PREFIX /qt/qml
            SOURCES ${L_SOURCES}
            QML_FILES ${L_QML_FILES}
            RESOURCES ${L_RESOURCES})
        # The C++ that qmlcachegen writes for the views shadows its own
        # parameters; our warning set is for our code.
        get_target_property(sources ${name} SOURCES)
        foreach(source IN LISTS sources)
            if(source MATCHES "/\\.rcc/qmlcache/")
                set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-Wno-shadow=local;-Wno-shadow=compatible-local")
            endif()
        endforeach()
    else()
        add_library(${name} STATIC ${L_SOURCES})
    endif()
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBRARIES} PRIVATE tessaline_warnings ${L_LIBRARIES})
endfunction()
