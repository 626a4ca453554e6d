#pragma once

#include "base/timer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace velnor {

// A share offer could not be made; the text is shown as it is and never holds the link,
// the code or the key.
class ShareError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which private range an IPv4 address is in: 192.168/16 ranks first, 10/8 and 172.16/12
// second; 169.254/16 is link-local, never listened on; nothing for any other address.
enum class PrivateIpv4Range { home, other, linkLocal };
std::optional<PrivateIpv4Range> privateIpv4Range(const QHostAddress& address);

// The address to listen on from the machine's IPv4 addresses in the system's order:
// loopback and link-local ones left out, the first 192.168.x.x, else the first 10.x.x.x or
// 172.16-31.x.x.
std::optional<QHostAddress> pickLocalIpv4(const QList<QHostAddress>& addresses);
// The IPv4 addresses of the machine's interfaces, interface by interface.
QList<QHostAddress> machineIpv4Addresses();

// 12 characters of "abcdefghijkmnpqrstuvwxyz23456789" from the secure random source.
// Throws ShareError when that fails.
QString makePairingCode();

// The link an offer shows (parseShareLink's form): "velnor://" + the address + ":" + the
// port + "/" + the code + "#" + the key as base64url without padding.
QString shareLinkText(const QHostAddress& host, quint16 port, const QString& code,
                      const QByteArray& key);

// The frame an offer sends: the sealed payload's length as 8 bytes big-endian, then the
// payload sealed under `key`. Nothing when sealing fails.
std::optional<QByteArray> sealShareFrame(QByteArrayView key, QByteArrayView payload);

// The longest code line a receiver may send, line feed left out.
inline constexpr qsizetype maxPairingLineBytes = 256;

// The code line in what a receiver has sent so far: still to come while no line feed came
// and fewer than maxPairingLineBytes + 1 bytes did, too long when the line feed is not
// within them, else the line before the first line feed, trimmed of white space.
struct PairingLine {
    enum class State { incomplete, tooLong, complete };
    State state = State::incomplete;
    QByteArray line;
};
PairingLine pairingLineOf(QByteArrayView received);

struct LanShareOptions {
    TimerSource* timers = nullptr;  // nothing: the event loop's
    // The machine's addresses; empty: machineIpv4Addresses.
    std::function<QList<QHostAddress>()> addresses;
    std::chrono::milliseconds lifetime{300000};
    std::chrono::milliseconds connectionLimit{8000};
};

// One offer: listens on one address until the payload was delivered once, it was closed
// or its life ran out. UI thread.
class ShareOffer : public QObject {
    Q_OBJECT
public:
    ~ShareOffer() override;

    QString link() const { return link_; }
    quint16 port() const { return port_; }
    bool isListening() const;

    // True once the whole frame was written to a receiver, false when the offer closed
    // first. Settles once; a settled offer is closed.
    QCoro::Task<bool> sent();
    std::optional<bool> sentResult() const { return sent_; }
    // Stops the life timer and listening, and settles `sent` with false. Idempotent.
    void close();

Q_SIGNALS:
    void settled(bool sent);

private:
    friend std::shared_ptr<ShareOffer> prepareLanShare(const QByteArray& payload,
                                                       LanShareOptions options);
    struct Connection;
    ShareOffer() = default;
    void accept();
    void onReadyRead(Connection* connection);
    void drop(Connection* connection);
    void settle(bool sent);

    TimerSource* timers_ = nullptr;
    std::chrono::milliseconds connectionLimit_{8000};
    QTcpServer* server_ = nullptr;
    std::unique_ptr<Timer> lifeTimer_;
    QByteArray code_;
    QByteArray frame_;
    QString link_;
    quint16 port_ = 0;
    std::optional<bool> sent_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

// Listens on the chosen private address on a port the system picks, and offers `payload`
// sealed under a fresh key. Throws ShareError.
std::shared_ptr<ShareOffer> prepareLanShare(const QByteArray& payload,
                                            LanShareOptions options = {});

}  // namespace velnor
