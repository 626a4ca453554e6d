// A share link as a receiver types or scans it. What is accepted names a private IPv4 address
// exactly as written, a port in range, a code of the sender's alphabet and a whole key; the
// sender's own writer makes of those parts the same link back.
#include "fuzz_target.h"

#include "library/lan_share_receiver.h"
#include "library/lan_share_sender.h"
#include "platform/aes_gcm.h"

#include <QString>

#include <algorithm>

namespace velnor::fuzz::share_link {

bool isCodeCharacter(QChar c) {
    return QStringView(u"abcdefghijkmnpqrstuvwxyz23456789").contains(c);
}

// The link up to its key: scheme, address, port and code, as written.
QStringView beforeKey(QStringView link) {
    return link.first(link.indexOf(u'#'));
}

}  // namespace velnor::fuzz::share_link

VELNOR_FUZZ_TARGET(share_link) {
    using namespace velnor::fuzz::share_link;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<velnor::ShareLink> link = velnor::parseShareLink(text);
    if (!link) {
        return;
    }
    VELNOR_FUZZ_CHECK(link->host.protocol() == QAbstractSocket::IPv4Protocol);
    VELNOR_FUZZ_CHECK(velnor::isPrivateIpv4(link->host));
    VELNOR_FUZZ_CHECK(link->port >= 1);
    VELNOR_FUZZ_CHECK(link->code.size() == 12);
    VELNOR_FUZZ_CHECK(std::all_of(link->code.begin(), link->code.end(), isCodeCharacter));
    VELNOR_FUZZ_CHECK(link->key.size() == velnor::aes_gcm::keyBytes);

    const QString written = velnor::shareLinkText(link->host, link->port, link->code, link->key);
    // The address and port are the text's own: nothing was put into a normal form first.
    VELNOR_FUZZ_CHECK(beforeKey(written) == beforeKey(QStringView(text).trimmed()));
    const std::optional<velnor::ShareLink> again = velnor::parseShareLink(written);
    VELNOR_FUZZ_CHECK(again.has_value());
    VELNOR_FUZZ_CHECK(again->host == link->host);
    VELNOR_FUZZ_CHECK(again->port == link->port);
    VELNOR_FUZZ_CHECK(again->code == link->code);
    VELNOR_FUZZ_CHECK(again->key == link->key);
}
