#include "ui/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE declares a function at global scope, so it cannot sit inside a namespace.
static void InitResourcesOnce() {
    Q_INIT_RESOURCE(regtool);
}

void InitVardexResources() {
    static const bool done = (InitResourcesOnce(), true);
    (void)done;
}
