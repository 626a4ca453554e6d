#include "library/lan_share_receiver.h"

#include "base/translation.h"
#include "platform/aes_gcm.h"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QtEndian>

#include <openssl/crypto.h>

#include <algorithm>
#include <coroutine>
#include <memory>

namespace velnor {

namespace {

// What the socket may take from the system at a time while the payload arrives.
constexpr qint64 kReadChunk = 1 << 20;

QString notValidText() {
    return translate(u"الرمز غير صالح.");
}

[[noreturn]] void fail(const QString& text) {
    throw ShareError(text.toStdString());
}

// Four decimal parts of 0 to 255 without leading zeros; QHostAddress and QUrl would also
// take "192.168.1", octal parts and IPv4-mapped IPv6 literals.
std::optional<QHostAddress> dottedIpv4(QStringView text) {
    const QList<QStringView> parts = text.split(u'.');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    quint32 ip = 0;
    for (QStringView part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0')) {
            return std::nullopt;
        }
        quint32 value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            value = value * 10 + quint32(c.unicode() - u'0');
        }
        if (value > 255) {
            return std::nullopt;
        }
        ip = (ip << 8) | value;
    }
    return QHostAddress(ip);
}

// One connection's exchange: the code out, then the frame in, header first. Settles once;
// the awaiting coroutine is resumed when it does.
class Exchange {
public:
    enum class Outcome { pending, couldNotConnect, timedOut, nothingArrived, dropped, complete };

    Exchange(TimerSource& timers, QByteArray line) : timer_(timers), line_(std::move(line)) {}
    ~Exchange() {
        timer_.cancel();
        release();
        OPENSSL_cleanse(line_.data(), size_t(line_.size()));
    }

    void start(const ShareLink& link, std::chrono::milliseconds limit) {
        socket_ = new QTcpSocket;
        // A share never leaves the local network: no system proxy sees the code.
        socket_->setProxy(QNetworkProxy::NoProxy);
        // Nothing past the header is taken before the header has been checked.
        socket_->setReadBufferSize(frame_.wanted());
        QObject::connect(socket_, &QTcpSocket::connected, socket_, [this] {
            connected_ = true;
            socket_->write(line_);
        });
        QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] { take(); });
        QObject::connect(socket_, &QAbstractSocket::errorOccurred, socket_, [this] { onClosed(); });
        QObject::connect(socket_, &QAbstractSocket::disconnected, socket_, [this] { onClosed(); });
        timer_.start(limit,
                     [this] { settle(connected_ ? Outcome::timedOut : Outcome::couldNotConnect); });
        socket_->connectToHost(link.host, link.port);
    }

    Outcome outcome() const { return outcome_; }
    // The sealed payload, once complete.
    QByteArray& sealed() { return frame_.body(); }

    // co_await exchange->settled(): resumes once the exchange has settled.
    struct Settled {
        Exchange* exchange;
        bool await_ready() const noexcept { return exchange->outcome_ != Outcome::pending; }
        void await_suspend(std::coroutine_handle<> waiter) { exchange->waiter_ = waiter; }
        void await_resume() const noexcept {}
    };
    Settled settled() { return Settled{this}; }

private:
    void take() {
        while (outcome_ == Outcome::pending && socket_->bytesAvailable() > 0) {
            const QByteArray bytes =
                socket_->read(std::min(frame_.wanted(), socket_->bytesAvailable()));
            if (bytes.isEmpty()) {
                return;
            }
            if (!frame_.take(bytes)) {
                settle(Outcome::dropped);
                return;
            }
            // Up to the frame's end and one byte more, so a longer stream shows at once.
            socket_->setReadBufferSize(frame_.wanted());
        }
    }

    void onClosed() {
        if (outcome_ != Outcome::pending) {
            return;
        }
        if (!connected_) {
            settle(Outcome::couldNotConnect);
            return;
        }
        take();
        if (outcome_ != Outcome::pending) {
            return;
        }
        if (!frame_.headerRead()) {
            settle(Outcome::nothingArrived);
        } else if (!frame_.complete()) {
            settle(Outcome::dropped);
        } else {
            settle(Outcome::complete);
        }
    }

    void settle(Outcome outcome) {
        if (outcome_ != Outcome::pending) {
            return;
        }
        outcome_ = outcome;
        timer_.cancel();
        release();
        if (outcome != Outcome::complete) {
            frame_ = ShareFrameReader();
        }
        // From the event loop: the waiter destroys this exchange, and settling may run
        // inside its timer's callback.
        if (std::coroutine_handle<> waiter = std::exchange(waiter_, {})) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    // Called from the socket's own signals too: it goes from the event loop.
    void release() {
        if (QTcpSocket* socket = std::exchange(socket_, nullptr)) {
            socket->disconnect();
            socket->abort();
            socket->deleteLater();
        }
    }

    Timer timer_;
    QByteArray line_;
    QTcpSocket* socket_ = nullptr;
    bool connected_ = false;
    ShareFrameReader frame_;
    Outcome outcome_ = Outcome::pending;
    std::coroutine_handle<> waiter_;
};

}  // namespace

qint64 ShareFrameReader::wanted() const {
    if (!headerRead()) {
        return kHeaderBytes - header_.size();
    }
    return qint64(std::min<quint64>(length_ - quint64(body_.size()) + 1, quint64(kReadChunk)));
}

bool ShareFrameReader::take(QByteArrayView bytes) {
    if (refused_) {
        return false;
    }
    if (!headerRead()) {
        const qsizetype part = std::min(bytes.size(), kHeaderBytes - header_.size());
        header_.append(bytes.first(part));
        bytes = bytes.sliced(part);
        if (!headerRead()) {
            return true;
        }
        length_ = qFromBigEndian<quint64>(header_.constData());
        if (length_ > maxSealedShareBytes) {
            *this = ShareFrameReader();
            refused_ = true;
            return false;
        }
        body_.reserve(qsizetype(length_));
    }
    if (quint64(bytes.size()) > length_ - quint64(body_.size())) {
        *this = ShareFrameReader();
        refused_ = true;  // a byte past the announced frame
        return false;
    }
    body_.append(bytes);
    return true;
}

bool ShareFrameReader::complete() const {
    return headerRead() && quint64(body_.size()) == length_;
}

bool openSharedPayload(QByteArrayView key, QByteArray& sealed) {
    if (sealed.size() < aes_gcm::overhead ||
        !aes_gcm::openInto(key, sealed, sealed.data() + aes_gcm::nonceBytes)) {
        sealed = QByteArray();
        return false;
    }
    sealed.remove(0, aes_gcm::nonceBytes);
    sealed.truncate(sealed.size() - aes_gcm::tagBytes);
    return true;
}

bool isPrivateIpv4(const QHostAddress& address) {
    return address.protocol() == QAbstractSocket::IPv4Protocol &&
           privateIpv4Range(address).has_value();
}

std::optional<QByteArray> base64UrlDecodeLenient(QStringView text) {
    QByteArray padded = text.toLatin1();
    if (padded.size() != text.size() || padded.isEmpty()) {
        return std::nullopt;
    }
    switch (padded.size() % 4) {
        case 2:
            padded += "==";
            break;
        case 3:
            padded += '=';
            break;
        case 1:
            return std::nullopt;
        default:
            break;
    }
    auto decoded = QByteArray::fromBase64Encoding(
        padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded.decoded);
}

std::optional<ShareLink> parseShareLink(QStringView text) {
    const QString trimmed = text.trimmed().toString();
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"velnor") {
        return std::nullopt;
    }
    // Matched on the text itself: QUrl puts "192.168.1" and percent-encodings into a
    // normal form first.
    static const QRegularExpression shape(
        QStringLiteral("\\Avelnor://([0-9.]{7,15}):([1-9][0-9]{0,4})/"
                       "([a-km-np-z2-9]{12})#([A-Za-z0-9_-]+={0,2})\\z"));
    const QRegularExpressionMatch match = shape.match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const std::optional<QHostAddress> host = dottedIpv4(match.capturedView(1));
    if (!host || !isPrivateIpv4(*host)) {
        return std::nullopt;
    }
    const uint port = match.capturedView(2).toUInt();
    if (port < 1 || port > 65535 || url.port() != int(port)) {
        return std::nullopt;
    }
    std::optional<QByteArray> key = base64UrlDecodeLenient(match.capturedView(4));
    if (!key || key->size() != aes_gcm::keyBytes) {
        return std::nullopt;
    }
    return ShareLink{*host, quint16(port), match.captured(3), std::move(*key)};
}

QCoro::Task<QByteArray> receiveShared(QString text, ReceiveOptions options) {
    std::optional<ShareLink> link = parseShareLink(text);
    if (!link) {
        fail(notValidText());
    }
    TimerSource& timers = options.timers ? *options.timers : qtTimerSource();
    auto exchange = std::make_unique<Exchange>(timers, link->code.toUtf8() + '\n');
    exchange->start(*link, options.limit);
    co_await exchange->settled();

    switch (exchange->outcome()) {
        case Exchange::Outcome::couldNotConnect:
            fail(
                translate(u"تعذر الاتصال بالجهاز الآخر. تأكد أن الجهازين على شبكة الواي فاي نفسها "
                          u"وأن الرمز لم تنتهِ صلاحيته."));
        case Exchange::Outcome::timedOut:
            fail(translate(u"انتهت مهلة الاستقبال."));
        case Exchange::Outcome::nothingArrived:
            fail(translate(u"لم يصل شيء. ربما انتهت صلاحية الرمز أو أُغلق من الجهاز الآخر."));
        case Exchange::Outcome::dropped:
        case Exchange::Outcome::pending:
            fail(translate(u"انقطع الاتصال قبل اكتمال الاستقبال."));
        case Exchange::Outcome::complete:
            break;
    }
    QByteArray payload = std::move(exchange->sealed());
    exchange.reset();
    const bool opened = openSharedPayload(link->key, payload);
    OPENSSL_cleanse(link->key.data(), size_t(link->key.size()));
    if (!opened) {
        fail(notValidText());
    }
    co_return payload;
}

}  // namespace velnor
