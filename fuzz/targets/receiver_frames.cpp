// The bytes of a local-network share as each side reads them off its socket: the receiver's
// frame (an 8-byte length, then the sealed payload) and the sender's code line. The first
// byte picks what the rest is and how it is cut into reads:
//   bits 0-1   0: a peer's frame, 1: a receiver's code line, 2 and 3: a payload the
//              sender seals and the receiver reads back
//   bit 2      reads of any size instead of at most what the reader asks for
//   bits 3-7   the size of the reads, 1 to 32 bytes
// A declared length above the limit is refused before anything is reserved for it; what is
// accepted never holds more than its header announced.
#include "fuzz_target.h"

#include "library/lan_share_receiver.h"
#include "library/lan_share_sender.h"
#include "platform/aes_gcm.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <algorithm>

namespace velnor::fuzz::receiver_frames {

QByteArray fixedKey() {
    QByteArray key(aes_gcm::keyBytes, Qt::Uninitialized);
    for (int i = 0; i < key.size(); ++i) {
        key[i] = char(i * 7 + 1);
    }
    return key;
}

// What a reader holds is within what it promised, whatever it was fed.
void checkHeld(ShareFrameReader& reader) {
    if (reader.refused()) {
        VELNOR_FUZZ_CHECK(!reader.headerRead());
        VELNOR_FUZZ_CHECK(reader.body().isEmpty() && reader.body().capacity() == 0);
        VELNOR_FUZZ_CHECK(reader.wanted() > 0);
        return;
    }
    VELNOR_FUZZ_CHECK(reader.wanted() >= 1 && reader.wanted() <= (1 << 20));
    if (!reader.headerRead()) {
        VELNOR_FUZZ_CHECK(reader.body().capacity() == 0);
        return;
    }
    VELNOR_FUZZ_CHECK(reader.length() <= maxSealedShareBytes);
    VELNOR_FUZZ_CHECK(quint64(reader.body().size()) <= reader.length());
}

// Feeds `bytes` to the reader in reads of `step` bytes, each cut to what the reader asks for
// unless `anySize`; gives whether every read was taken.
bool feed(ShareFrameReader& reader, QByteArrayView bytes, qsizetype step, bool anySize) {
    while (!bytes.isEmpty()) {
        qsizetype part = std::min(step, bytes.size());
        if (!anySize) {
            part = std::min<qsizetype>(part, reader.wanted());
        }
        const bool taken = reader.take(bytes.first(part));
        checkHeld(reader);
        if (!taken) {
            VELNOR_FUZZ_CHECK(reader.refused());
            VELNOR_FUZZ_CHECK(!reader.take(bytes.first(1)));
            return false;
        }
        bytes = bytes.sliced(part);
    }
    return true;
}

void peerFrame(QByteArrayView bytes, qsizetype step, bool anySize) {
    ShareFrameReader reader;
    checkHeld(reader);
    if (!feed(reader, bytes, step, anySize)) {
        // Refused: a length over the limit, or a byte past the announced frame.
        VELNOR_FUZZ_CHECK(bytes.size() >= 8);
        const quint64 length = qFromBigEndian<quint64>(bytes.data());
        VELNOR_FUZZ_CHECK(length > maxSealedShareBytes || quint64(bytes.size()) > 8 + length);
        return;
    }
    if (bytes.size() >= 8) {
        VELNOR_FUZZ_CHECK(reader.length() == qFromBigEndian<quint64>(bytes.data()));
        VELNOR_FUZZ_CHECK(reader.complete() == (quint64(bytes.size()) == 8 + reader.length()));
    } else {
        VELNOR_FUZZ_CHECK(!reader.headerRead());
    }
    if (reader.complete()) {
        QByteArray sealed = reader.body();
        // Bytes nobody sealed under this key never open.
        VELNOR_FUZZ_CHECK(!openSharedPayload(fixedKey(), sealed));
        VELNOR_FUZZ_CHECK(sealed.isEmpty());
    }
}

void codeLine(QByteArrayView bytes, qsizetype step) {
    // As the sender's connection collects it: decided by the first read that settles it.
    QByteArray received;
    PairingLine pairing;
    while (!bytes.isEmpty() && pairing.state == PairingLine::State::incomplete) {
        const qsizetype part = std::min(step, bytes.size());
        received.append(bytes.first(part));
        bytes = bytes.sliced(part);
        pairing = pairingLineOf(received);
    }
    const qsizetype feed = received.indexOf('\n');
    switch (pairing.state) {
        case PairingLine::State::incomplete:
            VELNOR_FUZZ_CHECK(feed < 0 && received.size() <= maxPairingLineBytes);
            break;
        case PairingLine::State::tooLong:
            VELNOR_FUZZ_CHECK(feed < 0 || feed > maxPairingLineBytes);
            VELNOR_FUZZ_CHECK(received.size() > maxPairingLineBytes);
            break;
        case PairingLine::State::complete:
            VELNOR_FUZZ_CHECK(feed >= 0 && feed <= maxPairingLineBytes);
            VELNOR_FUZZ_CHECK(!pairing.line.contains('\n'));
            break;
    }
    // More bytes after a decided line never change it.
    if (pairing.state != PairingLine::State::incomplete) {
        const PairingLine later = pairingLineOf(received + QByteArray(bytes.data(), bytes.size()));
        VELNOR_FUZZ_CHECK(later.state == pairing.state && later.line == pairing.line);
    }

    // The receiver's own line, a code of the sender's alphabet, is read back as sent
    // whatever follows it.
    QByteArray code;
    for (qsizetype i = 0; i < 12; ++i) {
        const char c = i < received.size() ? received[i] : char(i);
        code.append("abcdefghijkmnpqrstuvwxyz23456789"[static_cast<unsigned char>(c) % 32]);
    }
    const PairingLine own = pairingLineOf(code + '\n' + received);
    VELNOR_FUZZ_CHECK(own.state == PairingLine::State::complete && own.line == code);
}

void roundTrip(QByteArrayView payload, qsizetype step, bool anySize) {
    const QByteArray key = fixedKey();
    const std::optional<QByteArray> frame = sealShareFrame(key, payload);
    VELNOR_FUZZ_CHECK(frame.has_value());
    ShareFrameReader reader;
    VELNOR_FUZZ_CHECK(feed(reader, *frame, step, anySize));
    VELNOR_FUZZ_CHECK(reader.complete());
    VELNOR_FUZZ_CHECK(reader.length() == quint64(payload.size() + aes_gcm::overhead));
    // One byte past the frame is refused.
    ShareFrameReader longer;
    VELNOR_FUZZ_CHECK(!feed(longer, *frame + 'x', step, anySize));

    QByteArray sealed = reader.body();
    VELNOR_FUZZ_CHECK(openSharedPayload(key, sealed));
    VELNOR_FUZZ_CHECK(sealed == payload);

    // A changed byte of the sealed part never opens.
    if (!payload.isEmpty()) {
        QByteArray changed = reader.body();
        changed[qsizetype(static_cast<unsigned char>(payload[0])) % changed.size()] ^= 0x20;
        VELNOR_FUZZ_CHECK(!openSharedPayload(key, changed));
    }
}

}  // namespace velnor::fuzz::receiver_frames

VELNOR_FUZZ_TARGET(receiver_frames) {
    using namespace velnor::fuzz::receiver_frames;
    if (size == 0) {
        return;
    }
    const unsigned mode = data[0];
    const QByteArrayView rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const bool anySize = (mode & 4) != 0;
    const qsizetype step = qsizetype(mode >> 3) + 1;
    switch (mode & 3) {
        case 0:
            peerFrame(rest, step, anySize);
            break;
        case 1:
            codeLine(rest, step);
            break;
        default:
            roundTrip(rest, step, anySize);
            break;
    }
}
