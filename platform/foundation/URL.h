// pf::URL: an absolute URL split into its parts (scheme, authority, path, query, fragment),
// with the path operations of the platform's file URLs and percent escaping as UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf {

// Characters besides the unreserved ones (letters, digits, "-._~") that may stay unescaped.
inline constexpr std::string_view kURLPathAllowed = "!$&'()*+,;=:@/";
inline constexpr std::string_view kURLQueryAllowed = "!$&'()*+,;=:@/?";
inline constexpr std::string_view kURLQueryValueAllowed = "!$'()*,;:@/?";
inline constexpr std::string_view kURLUnreservedOnly = "";

// Escapes every byte outside the unreserved characters and `allowed` as %XX.
std::string percentEncode(std::string_view text, std::string_view allowed);
// Replaces %XX escapes; nullopt when an escape is malformed or the result is not UTF-8.
std::optional<std::string> percentDecode(std::string_view text);

class URL {
  public:
    URL() = default;

    // nullopt for text that is not an absolute URL: no scheme, or characters a URL cannot hold
    // unescaped (blanks, controls, non-ASCII, "<>\"\\^`{|}", a bare "%").
    static std::optional<URL> parse(std::string_view text);
    // Resolves `reference` (absolute or relative) against this URL, as a browser does.
    std::optional<URL> resolve(std::string_view reference) const;
    // A "file://" URL for an absolute path (a relative one is taken from the current folder).
    static URL fileURL(std::string_view path, bool isDirectory = false);

    std::string absoluteString() const;
    const std::string& scheme() const { return scheme_; }
    bool isFileURL() const { return scheme_ == "file"; }
    bool isEmpty() const { return scheme_.empty(); }

    std::string host() const;  // unescaped
    std::optional<int> port() const;
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;

    // The unescaped path, without a trailing "/" (except for the root).
    std::string path() const;
    const std::string& percentEncodedPath() const { return path_; }
    bool hasDirectoryPath() const { return !path_.empty() && path_.back() == '/'; }
    // "/" first for an absolute path, then each unescaped component.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;
    // The part after the last "." of the last component ("" for none or a hidden file's dot).
    std::string pathExtension() const;

    // `component` is unescaped text; "/" inside it separates further components.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL appendingPathExtension(std::string_view extension) const;
    URL deletingLastPathComponent() const;
    URL deletingPathExtension() const;

    // Both still escaped, without "?" / "#".
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    URL withQuery(std::optional<std::string> percentEncodedQuery) const;
    // Query pieces split at "&" and "=", each side unescaped (pieces that do not unescape
    // are skipped); a piece without "=" has an empty value.
    std::vector<std::pair<std::string, std::string>> queryItems() const;

    friend bool operator==(const URL& a, const URL& b) = default;

  private:
    void setPath(std::string encodedPath) { path_ = std::move(encodedPath); }

    std::string scheme_;
    std::optional<std::string> authority_;  // escaped, as written
    std::string path_;                      // escaped
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

std::ostream& operator<<(std::ostream& os, const URL& url);

}  // namespace pf
