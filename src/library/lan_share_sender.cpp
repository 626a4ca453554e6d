#include "library/lan_share_sender.h"

#include "base/translation.h"
#include "cloud/pkce.h"
#include "platform/aes_gcm.h"

#include <QCoroSignal>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>

namespace velnor {

namespace {

constexpr char kCodeAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
constexpr int kCodeLength = 12;

QString noNetworkText() {
    return translate(
        u"لا توجد شبكة واي فاي متصلة. اتصل بالشبكة نفسها التي يستخدمها الجهاز "
        u"الآخر ثم حاول مجدداً.");
}

QString cannotPrepareText() {
    return translate(u"تعذر تجهيز المشاركة على هذا الجهاز.");
}

}  // namespace

std::optional<PrivateIpv4Range> privateIpv4Range(const QHostAddress& address) {
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    if (!ok) {
        return std::nullopt;
    }
    const quint32 a = ip >> 24;
    const quint32 b = (ip >> 16) & 0xff;
    if (a == 192 && b == 168) {
        return PrivateIpv4Range::home;
    }
    if (a == 10 || (a == 172 && b >= 16 && b <= 31)) {
        return PrivateIpv4Range::other;
    }
    if (a == 169 && b == 254) {
        return PrivateIpv4Range::linkLocal;
    }
    return std::nullopt;
}

std::optional<QHostAddress> pickLocalIpv4(const QList<QHostAddress>& addresses) {
    std::optional<QHostAddress> other;
    for (const QHostAddress& address : addresses) {
        if (address.isLoopback() || address.isLinkLocal()) {
            continue;
        }
        const auto range = privateIpv4Range(address);
        if (range == PrivateIpv4Range::home) {
            return address;
        }
        if (range == PrivateIpv4Range::other && !other) {
            other = address;
        }
    }
    return other;
}

QList<QHostAddress> machineIpv4Addresses() {
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                addresses.append(entry.ip());
            }
        }
    }
    return addresses;
}

QString makePairingCode() {
    unsigned char random[kCodeLength];
    if (RAND_bytes(random, kCodeLength) != 1) {
        throw ShareError(cannotPrepareText().toStdString());
    }
    QString code;
    code.reserve(kCodeLength);
    for (unsigned char byte : random) {
        code.append(QLatin1Char(kCodeAlphabet[byte % 32]));  // 256 = 8 * 32: uniform
    }
    OPENSSL_cleanse(random, sizeof random);
    return code;
}

QString shareLinkText(const QHostAddress& host, quint16 port, const QString& code,
                      const QByteArray& key) {
    return QStringLiteral("velnor://") + host.toString() + QLatin1Char(':') +
           QString::number(port) + QLatin1Char('/') + code + QLatin1Char('#') +
           base64UrlNoPadding(key);
}

std::optional<QByteArray> sealShareFrame(QByteArrayView key, QByteArrayView payload) {
    const qsizetype sealedSize = payload.size() + aes_gcm::overhead;
    QByteArray frame(8 + sealedSize, Qt::Uninitialized);
    qToBigEndian<quint64>(quint64(sealedSize), frame.data());
    if (!aes_gcm::sealInto(key, payload, frame.data() + 8)) {
        return std::nullopt;
    }
    return frame;
}

PairingLine pairingLineOf(QByteArrayView received) {
    const qsizetype feed = received.indexOf('\n');
    if (feed < 0 && received.size() <= maxPairingLineBytes) {
        return {};
    }
    if (feed < 0 || feed > maxPairingLineBytes) {
        return {PairingLine::State::tooLong, {}};
    }
    return {PairingLine::State::complete,
            QString::fromUtf8(received.first(feed)).trimmed().toUtf8()};
}

struct ShareOffer::Connection {
    explicit Connection(TimerSource& timers) : timer(timers) {}
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    Timer timer;
    bool decided = false;
    qint64 toWrite = 0;
};

ShareOffer::~ShareOffer() {
    close();
    for (auto& connection : connections_) {
        if (connection->socket) {
            connection->socket->disconnect(this);
            connection->socket->abort();
            delete connection->socket;
        }
    }
}

bool ShareOffer::isListening() const {
    return server_ && server_->isListening();
}

QCoro::Task<bool> ShareOffer::sent() {
    if (!sent_) {
        QPointer<ShareOffer> self(this);
        co_await qCoro(this, &ShareOffer::settled);
        if (!self) {
            co_return false;
        }
    }
    co_return *sent_;
}

void ShareOffer::close() {
    settle(false);
}

void ShareOffer::settle(bool sent) {
    if (sent_) {
        return;
    }
    sent_ = sent;
    if (lifeTimer_) {
        lifeTimer_->cancel();
    }
    if (server_) {
        server_->close();
    }
    Q_EMIT settled(sent);
}

void ShareOffer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (sent_) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto connection = std::make_unique<Connection>(*timers_);
        Connection* raw = connection.get();
        raw->socket = socket;
        socket->setParent(nullptr);
        connections_.push_back(std::move(connection));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        // A receiver that goes away mid-frame leaves the offer open.
        connect(socket, &QAbstractSocket::errorOccurred, this, [this, raw] { drop(raw); });
        connect(socket, &QAbstractSocket::disconnected, this, [this, raw] { drop(raw); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, raw](qint64 written) {
            if (raw->toWrite <= 0) {
                return;
            }
            raw->toWrite -= written;
            if (raw->toWrite <= 0) {
                raw->socket->disconnectFromHost();
                settle(true);
            }
        });
        raw->timer.start(connectionLimit_, [this, raw] {
            if (!raw->decided) {
                raw->decided = true;
                drop(raw);
            }
        });
        if (socket->bytesAvailable() > 0) {
            onReadyRead(raw);
        }
    }
}

void ShareOffer::onReadyRead(Connection* connection) {
    if (!connection->socket) {
        return;
    }
    const QByteArray incoming = connection->socket->readAll();
    if (connection->decided) {
        return;
    }
    connection->buffer.append(incoming);
    const PairingLine pairing = pairingLineOf(connection->buffer);
    if (pairing.state == PairingLine::State::incomplete) {
        return;  // the rest of the line is still to come
    }
    connection->decided = true;
    connection->timer.cancel();
    if (pairing.state == PairingLine::State::tooLong) {
        drop(connection);
        return;
    }
    const QByteArray& line = pairing.line;
    connection->buffer.fill('\0');
    const bool matches =
        !sent_ && line.size() == code_.size() &&
        CRYPTO_memcmp(line.constData(), code_.constData(), size_t(code_.size())) == 0;
    if (!matches) {
        drop(connection);
        return;
    }
    connection->toWrite = frame_.size();
    if (connection->socket->write(frame_) != frame_.size()) {
        connection->toWrite = 0;
        drop(connection);
        return;
    }
    connection->socket->flush();
}

void ShareOffer::drop(Connection* connection) {
    connection->timer.cancel();
    connection->toWrite = 0;
    if (QTcpSocket* socket = connection->socket) {
        connection->socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

std::shared_ptr<ShareOffer> prepareLanShare(const QByteArray& payload, LanShareOptions options) {
    const QList<QHostAddress> addresses =
        options.addresses ? options.addresses() : machineIpv4Addresses();
    const std::optional<QHostAddress> address = pickLocalIpv4(addresses);
    if (!address) {
        throw ShareError(noNetworkText().toStdString());
    }
    std::shared_ptr<ShareOffer> offer(new ShareOffer());
    offer->timers_ = options.timers ? options.timers : &qtTimerSource();
    offer->connectionLimit_ = options.connectionLimit;
    offer->server_ = new QTcpServer(offer.get());
    if (!offer->server_->listen(*address, 0)) {
        throw ShareError(cannotPrepareText().toStdString());
    }
    offer->port_ = offer->server_->serverPort();

    const QString code = makePairingCode();
    QByteArray key(aes_gcm::keyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), aes_gcm::keyBytes) != 1) {
        throw ShareError(cannotPrepareText().toStdString());
    }
    std::optional<QByteArray> frame = sealShareFrame(key, payload);
    if (!frame) {
        throw ShareError(cannotPrepareText().toStdString());
    }
    offer->code_ = code.toUtf8();
    offer->frame_ = *std::move(frame);
    offer->link_ = shareLinkText(*address, offer->port_, code, key);
    key.fill('\0');

    ShareOffer* raw = offer.get();
    QObject::connect(raw->server_, &QTcpServer::newConnection, raw, [raw] { raw->accept(); });
    raw->lifeTimer_ = std::make_unique<Timer>(*raw->timers_);
    raw->lifeTimer_->start(options.lifetime, [raw] { raw->close(); });
    return offer;
}

}  // namespace velnor
