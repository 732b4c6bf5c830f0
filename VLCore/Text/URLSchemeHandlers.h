// Whether the desktop can open a URL: an application has claimed its scheme in the XDG MIME
// association files ("x-scheme-handler/<scheme>"). The desktop's answer to the phone's
// "can this URL be opened" question, which the text renderer asks for mention links.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class URLSchemeHandlers {
  public:
    // `configDirs` hold "mimeapps.list"; `dataDirs` hold "applications/mimeapps.list",
    // "applications/defaults.list" and "applications/mimeinfo.cache". Earlier folders first.
    URLSchemeHandlers(std::vector<std::string> configDirs, std::vector<std::string> dataDirs);

    // The folders of the XDG base-directory variables (XDG_CONFIG_HOME, XDG_CONFIG_DIRS,
    // XDG_DATA_HOME, XDG_DATA_DIRS), with their standard defaults.
    static URLSchemeHandlers fromEnvironment();

    // True when some application is associated with the URL's scheme and no list removes it.
    // Text without a scheme cannot be opened.
    bool canOpenURL(std::string_view url) const;

    // The lower-cased scheme of `url` ("" when it has none).
    static std::string schemeOfURL(std::string_view url);

  private:
    std::vector<std::string> files_;
};
