// Commands still to come.
#include "admin/admin.h"

int AdminImport(const AdminArgs&) {
    return AdminUsageError("import", "not built yet");
}
int AdminExport(const AdminArgs&) {
    return AdminUsageError("export", "not built yet");
}
