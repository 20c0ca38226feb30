// Command-line entry until the main window exists: opens the device library's
// transports, lists the cameras they find and exits.
#include "devicelib/mi_probe.h"

#include <cstdio>
#include <cstdlib>

int main()
{
    const char *home = getenv("MI_HOME_DEV");
    if (!home)
        home = getenv("MI_HOME");
    printf("VistrelX device library, data home: %s\n", home ? home : "(not set)");
    int found = 0;
    for (const mi_transport_row_t &row : gTransports)
        if (row.open)
            printf("transport 0x%X available\n", row.mask);
    for (const mi_transport_row_t &row : gTransports)
        found += row.count;
    printf("%d camera(s) found. The main window is not built yet; exiting.\n", found);
    return 0;
}
