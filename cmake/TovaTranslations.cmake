# tova_embed_translations(target RESOURCE name PREFIX prefix TS_FILES files...)
# Compiles the .ts sources with lrelease at build time and embeds each table in target as
# <prefix>/<table>.qm. Nothing runs lupdate, so the build never rewrites the sources.
function(tova_embed_translations target)
    cmake_parse_arguments(T "" "RESOURCE;PREFIX" "TS_FILES" ${ARGN})
    qt_add_lrelease(${target} TS_FILES ${T_TS_FILES} QM_FILES_OUTPUT_VARIABLE tables)
    foreach(table IN LISTS tables)
        get_filename_component(table_name ${table} NAME)
        set_source_files_properties(${table} PROPERTIES QT_RESOURCE_ALIAS ${table_name})
    endforeach()
    qt_add_resources(${target} ${T_RESOURCE} PREFIX ${T_PREFIX} FILES ${tables})
endfunction()
