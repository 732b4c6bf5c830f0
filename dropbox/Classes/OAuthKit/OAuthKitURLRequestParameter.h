// OAuthKitURLRequestParameter: one name and value of a signed request, with the escaping, ordering
// and query-string conversions OAuth signing needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

class OAuthKitURLRequestParameter {
  public:
    OAuthKitURLRequestParameter() = default;
    OAuthKitURLRequestParameter(std::string name, std::string value)
        : name_(std::move(name)), value_(std::move(value)) {}
    virtual ~OAuthKitURLRequestParameter() = default;
    OAuthKitURLRequestParameter(const OAuthKitURLRequestParameter&) = default;
    OAuthKitURLRequestParameter& operator=(const OAuthKitURLRequestParameter&) = default;

    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    void setName(std::string name) { name_ = std::move(name); }
    void setValue(std::string value) { value_ = std::move(value); }

    // "<escaped name>=<escaped value>".
    std::string URLEncodedParameterString() const;
    // By name (bytewise, so upper case first), equal names by value: <0, 0 or >0.
    int compare(const OAuthKitURLRequestParameter& other) const;
    bool operator<(const OAuthKitURLRequestParameter& other) const { return compare(other) < 0; }
    bool operator==(const OAuthKitURLRequestParameter& other) const { return compare(other) == 0; }
    // "<OAuthKitURLRequestParameter: 0x… name=value>"; the values of the token and signature, which
    // carry secrets, are masked.
    std::string description() const;

    // "a=1&b=x%20y" scanned pair by pair in order; values unescaped, names as written.
    static std::vector<OAuthKitURLRequestParameter> parametersFromString(std::string_view text);
    // One parameter per key, in the dictionary's order; non-string values as empty text.
    static std::vector<OAuthKitURLRequestParameter> parametersFromDictionary(
        const pf::Value::Dictionary& dictionary);
    static pf::Value::Dictionary parameterDictionaryFromString(std::string_view text);
    static std::string parameterStringForParameters(
        const std::vector<OAuthKitURLRequestParameter>& parameters);
    static std::string parameterStringForDictionary(const pf::Value::Dictionary& dictionary);

  protected:
    virtual const char* className() const { return "OAuthKitURLRequestParameter"; }

  private:
    std::string name_;
    std::string value_;
};
