/*
 * Exports one fixed string; the define must precede the include to select dllexport.
 */
#define TOVANEXT_BUILD
#include "tovanext.h"

const char *tovanextLine(void)
{
    return "TovaLogin.exe 3.2.10 started with tovanext.dll";
}
