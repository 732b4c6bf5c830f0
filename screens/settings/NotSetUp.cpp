#include "screens/settings/NotSetUp.h"

#include "platform/foundation/UserDefaults.h"

namespace NotSetUp {

std::string message(std::string_view sentence, const std::vector<std::string_view>& keys,
                    std::string_view alternative) {
    std::string text(sentence);
    text += keys.size() == 1 ? " It needs the setting " : " It needs the settings ";
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) {
            text += i + 1 == keys.size() ? " and " : ", ";
        }
        text += "\"" + std::string(keys[i]) + "\"";
    }
    text += alternative;
    // The program rewrites the whole file when it saves: an edit made while it runs is lost.
    return text + ". Settings are kept in " + pf::UserDefaults::standard()->path() +
           ": edit it while Vorlin is closed.";
}

}  // namespace NotSetUp
