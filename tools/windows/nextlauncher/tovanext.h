#pragma once

/* The library that only the package of the next launcher carries. */

#ifdef TOVANEXT_BUILD
#define TOVANEXT_API __declspec(dllexport)
#else
#define TOVANEXT_API __declspec(dllimport)
#endif

/* The line the next launcher records at each start. */
TOVANEXT_API const char *tovanextLine(void);
