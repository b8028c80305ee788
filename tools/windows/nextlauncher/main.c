/* A next launcher in miniature: it needs tovanext.dll, which arrives in the same package, so
   Windows starts it only when the two were installed together. Each start appends the library's
   line to the file named by TOVA_NEXT_LAUNCHER_RECORD. */

#include "tovanext.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

int wmain(void)
{
    const wchar_t *record = _wgetenv(L"TOVA_NEXT_LAUNCHER_RECORD");
    if (!record)
        return 2;
    /* Binary, so that the line ends in "\n" alone, as the stand-in client writes its record. */
    FILE *file = _wfopen(record, L"ab");
    if (!file)
        return 1;
    const int written = fprintf(file, "%s\n", tovanextLine());
    return fclose(file) == 0 && written > 0 ? 0 : 1;
}
