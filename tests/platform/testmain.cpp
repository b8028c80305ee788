/*
 * Leaves everything to check::runAll, whose return value becomes the exit status.
 */
#include "check.h"

int main()
{
    return check::runAll();
}
