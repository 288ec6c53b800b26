// vendrix-admin spy PATH: attaches to the node serving its screen at PATH (VENDRIX_SPY).
#include "pc/pc.h"
#include "screen/screen.h"
#include "services/services.h"
#include "services/services_internal.h"

#include <cctype>

namespace {
// The terminal's encoding as the locale says it, as the door decides its own console's.
bool LocaleIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        std::string value = PcSetting(name);
        if (value.empty()) continue;
        for (char& c : value)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return value.find("UTF-8") != std::string::npos || value.find("UTF8") != std::string::npos;
    }
    return false;
}
} // namespace

int AdminSpy(const AdminArgs& args) {
    if (args.size() != 1) return ServicesUsageError("spy", "give the path of one node's socket");
    std::string error;
    if (PcSpyWatch(args[0], LocaleIsUtf8(), error) != 0) {
        AdminError("vendrix-admin spy: " + args[0] + ": " + error + "\n");
        return AdminProblem;
    }
    return AdminOk;
}
