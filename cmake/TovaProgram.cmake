# Names a program as the Windows product does ("TovaLogin.exe" on every platform) and puts it
# into the shared bin folder of the build tree. With a DESCRIPTION, on Windows it carries a
# manifest (runs as the invoking user, Windows 10 and 11, per-monitor DPI awareness, long paths)
# and a version resource (VERSION, four numbers, else TOVA_PROGRAM_VERSION; TOVA_COMPANY_NAME as
# publisher and holder of the copyright of the build's year); GUI makes it a
# program of the GUI subsystem, which opens no console window whose closing would end it.
function(tova_program_name target name)
    cmake_parse_arguments(P "GUI" "DESCRIPTION" "VERSION" ${ARGN})
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${name}
        SUFFIX ".exe"
        RUNTIME_OUTPUT_DIRECTORY ${TOVA_BIN_DIR})
    if(NOT WIN32 OR NOT P_DESCRIPTION)
        return()
    endif()
    if(P_GUI)
        set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    endif()
    if(NOT P_VERSION)
        set(P_VERSION ${TOVA_PROGRAM_VERSION})
    endif()
    set(TOVA_RC_NAME ${name})
    set(TOVA_RC_FILE ${name}.exe)
    set(TOVA_RC_DESCRIPTION "${P_DESCRIPTION}")
    string(TIMESTAMP TOVA_RC_YEAR "%Y" UTC) # SOURCE_DATE_EPOCH, when set, makes it repeatable
    list(JOIN P_VERSION "," TOVA_RC_VERSION_COMMAS)
    list(JOIN P_VERSION "." TOVA_RC_VERSION_DOTS)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
    set(TOVA_RC_MANIFEST ${out}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${out}.manifest @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${out}.rc @ONLY)
    target_sources(${target} PRIVATE ${out}.rc)
endfunction()
