// The settings of the environment, read through the platform's table. Below every file that
// reads one, so that reading a setting calls into no file that forgets them.
#include "pc/pc.h"
#include "pc/pc_syscalls.h"

#include <string>
#include <vector>

std::string PcSetting(const char* name) {
    const char* value = PcPlatform.Sys.Getenv(name);
    return value ? value : "";
}

std::vector<std::string> PcSettingNames(const std::string& prefix) {
    std::vector<std::string> names;
    for (char** entry = PcPlatform.Sys.Environ(); entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        std::size_t equals = text.find('=');
        if (equals != std::string::npos && text.compare(0, prefix.size(), prefix) == 0)
            names.push_back(text.substr(0, equals));
    }
    return names;
}
