# Package installation and the launcher's self-replacement at its next start.
target_sources(tovalogin_lib PRIVATE
    directorycopier.h directorycopier.cpp
    fileoperations.h fileoperations.cpp
    installtransaction.h installtransaction.cpp
    packageinstaller.h packageinstaller.cpp
    zipunpacker.h zipunpacker.cpp
    ../argumentquoting.h ../argumentquoting.cpp
    ../selfreplacement.h ../selfreplacement.cpp)
