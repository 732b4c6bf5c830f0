// The tell-a-friend mail's subject-independent HTML: the message, the artwork, the store facts
// and the store links, each escaped where it goes.
#include <sstream>
#include <string_view>

#include "platform/foundation/URL.h"
#include "screens/settings/AboutSettings.h"
#include "screens/settings/VLTellAFriend.h"

namespace {

// Text and attribute values alike: nothing the store answers may become markup.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each input character is looked at once and replacements go to a separate string, so the
        // ampersand of an entity is not escaped again: a<b becomes a&lt;b. Both quote characters
        // are covered because the result also goes inside quoted attributes.
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The artwork only from an https address; anything else leaves the image without a source.
std::string artworkSource(const std::optional<std::string>& address) {
    if (!address) {
        return "";
    }
    std::optional<pf::URL> url = pf::URL::parse(*address);
    // The address is returned as it was given, not as parsed; the caller still has to escape it. A
    // missing host is refused even when the scheme is https.
    return url && url->scheme() == "https" && !url->host().empty() ? *address : "";
}

}  // namespace

// Builds the body from the current fields on each call, so a fact set later shows only in a mail
// made afterwards. A missing name, seller or genre leaves its element in place with empty text,
// and the layout stays the same.
std::string VLTellAFriend::messageBody() const {
    // Escaped once here and used in all three links. The ampersand in the default address's
    // "?mt=8&ls=1" becomes &amp; in the attribute, which the mail reader turns back when following
    // the link.
    const std::string store = escaped(appStoreURL());
    const std::string button =
        escaped(AboutSettings::storeImageURL() + "/email/images_shared/view_item_button.png");
    std::ostringstream html;
    // The first table puts the artwork in its left cell and the name, seller, category and button
    // in its right one; the second holds the closing notice. Any new value streamed in here must
    // go through escaped() first, as the stream itself escapes nothing.
    html << "<div> \n"
         << "<p style=\"font:17px Helvetica,Arial,sans-serif\">" << escaped(message()) << "</p> \n"
         << "<table border=\"0\"> \n"
         << "<tr> \n"
         << "<td style=\"padding-right:10px;vertical-align:top\"><a target=\"_blank\" href=\""
         << store << "\"><img height=\"170\" border=\"0\" src=\""
         << escaped(artworkSource(appStoreIconImage_)) << "\" alt=\"Cover Art\"></a></td> \n"
         << "<td style=\"vertical-align:top\"><a target=\"_blank\" href=\"" << store
         << "\" style=\"color: Black;text-decoration:none\"> \n"
         << "<h1 style=\"font:bold 16px Helvetica,Arial,sans-serif\">"
         << escaped(applicationName_.value_or("")) << "</h1> \n"
         << "<p style=\"font:14px Helvetica,Arial,sans-serif;margin:0 0 2px\">"
         << escaped(applicationSellerName_.value_or("")) << "</p> \n"
         << "<p style=\"font:14px Helvetica,Arial,sans-serif;margin:0 0 2px\">Category: "
         << escaped(applicationGenreName_.value_or("")) << "</p> \n"
         << "</a> \n"
         << "<p style=\"font:14px Helvetica,Arial,sans-serif;margin:0\"><a target=\"_blank\" "
         << "href=\"" << store << "\"><img src=\"" << button << "\"></a></p> \n"
         << "</td> \n"
         << "</tr> \n"
         << "</table> \n"
         << "<br> \n"
         << "<br> \n"
         << "<table align=\"center\"> \n"
         << "<tr> \n"
         << "<td valign=\"top\" align=\"center\"><span style=\"font-family:Helvetica,Arial;"
         << "font-size:11px;color:#696969;font-weight:bold\"></span></td> \n"
         << "</tr> \n"
         << "<tr> \n"
         << "<td align=\"center\"><span style=\"font-family:Helvetica,Arial;font-size:11px;"
         << "color:#696969\">Please note that you have not been added to any email lists."
         << "</span></td> \n"
         << "</tr> \n"
         << "</table> \n"
         << "</div>";
    return html.str();
}
