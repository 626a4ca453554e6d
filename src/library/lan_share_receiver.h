#pragma once

#include "base/timer.h"
#include "library/board_package_limits.h"
#include "library/lan_share_sender.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace velnor {

// True for an IPv4 address (not an IPv4-mapped IPv6 one) in 10/8, 172.16/12, 192.168/16
// or 169.254/16.
bool isPrivateIpv4(const QHostAddress& address);

// Base64url ("-" and "_") with or without its "=" padding; nothing for any other
// character, a wrong padding or a length no encoding gives.
std::optional<QByteArray> base64UrlDecodeLenient(QStringView text);

// What a share link names: the sender's private address and port, the one-time code and
// the 32-byte key.
struct ShareLink {
    QHostAddress host;
    quint16 port = 0;
    QString code;
    QByteArray key;
};

// The link in `text` (white space around it ignored), exactly as a sender writes it:
// "velnor://" + a dotted IPv4 literal of a private range + ":" + a port from 1 to 65535 +
// "/" + a 12-character code of the sender's alphabet + "#" + a 32-byte base64url key.
// Nothing for anything else, so that no crafted link can make the receiver connect to an
// address or send a line of its own choosing.
std::optional<ShareLink> parseShareLink(QStringView text);

// The largest sealed payload a sender may announce: a package at its limit and room for
// the cipher's framing.
inline constexpr quint64 maxSealedShareBytes = quint64(maxPackageBytes) + 64;

// A sender's frame as it comes in (sealShareFrame's form): 8 bytes of big-endian length,
// then exactly that many bytes. A length above maxSealedShareBytes is refused before
// anything is reserved for the body, and so is a byte past the frame's end.
class ShareFrameReader {
public:
    // How many bytes to take next at most: the rest of the header, else the rest of the body
    // and one byte more, so that a longer stream shows at once; never above 1 MiB.
    qint64 wanted() const;
    // Takes bytes that came in; false once the frame is refused (then the reader holds
    // nothing and takes nothing more).
    bool take(QByteArrayView bytes);

    bool refused() const { return refused_; }
    bool headerRead() const { return header_.size() == kHeaderBytes; }
    // The header was read and the whole body after it.
    bool complete() const;
    // The announced length, once the header is read.
    quint64 length() const { return length_; }
    QByteArray& body() { return body_; }

private:
    static constexpr qsizetype kHeaderBytes = 8;
    QByteArray header_;
    quint64 length_ = 0;
    QByteArray body_;
    bool refused_ = false;
};

// Opens a sealed payload in place under `key`: true with `sealed` cut to the plain bytes,
// false when the key does not open it (then `sealed` holds nothing usable).
bool openSharedPayload(QByteArrayView key, QByteArray& sealed);

struct ReceiveOptions {
    TimerSource* timers = nullptr;  // nothing: the event loop's
    // From the start of the connection to the sender's close.
    std::chrono::milliseconds limit{120000};
};

// Fetches and opens the board package a share link offers. Throws ShareError: "not
// valid" for a refused link (then no connection was made) or a key that does not open
// the payload, and a text of its own for a failed connection, a time-out, nothing received
// or a cut transfer. The frame is read header first and never held past its announced
// length, which may not exceed the package limit plus the cipher's overhead. The text
// holds the key: it goes into no log line or error text. UI thread.
QCoro::Task<QByteArray> receiveShared(QString text, ReceiveOptions options = {});

}  // namespace velnor
