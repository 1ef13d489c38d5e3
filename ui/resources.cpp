#include "ui/resources.h"

#include <QIcon>
#include <QtGlobal>

// Q_INIT_RESOURCE declares a function at global scope, so it cannot sit inside a namespace.
static void InitResourcesOnce() {
    Q_INIT_RESOURCE(regtool);
}

void InitVardexResources() {
    static const bool done = (InitResourcesOnce(), true);
    (void)done;
}

QIcon ApplicationIcon() {
    InitVardexResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/vardex-regtool/vardex-regtool-32.png"), QSize(32, 32));
    icon.addFile(QStringLiteral(":/vardex-regtool/vardex-regtool-16.png"), QSize(16, 16));
    return icon;
}
