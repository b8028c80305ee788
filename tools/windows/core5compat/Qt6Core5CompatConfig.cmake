# Qt6::Core5Compat for the Windows build: just the header-only text codec that QuaZip includes.
get_filename_component(_core5compat_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET Qt6::Core5Compat)
    add_library(Qt6::Core5Compat INTERFACE IMPORTED)
    set_target_properties(Qt6::Core5Compat PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES "${_core5compat_prefix}/include"
        INTERFACE_LINK_LIBRARIES Qt6::Core)
endif()
set(Qt6Core5Compat_FOUND TRUE)
