# Names a program as the Windows product does ("TovaLogin.exe" on every platform) and puts it
# into the shared bin folder of the build tree.
function(tova_program_name target name)
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME ${name}
        SUFFIX ".exe"
        RUNTIME_OUTPUT_DIRECTORY ${TOVA_BIN_DIR})
endfunction()
