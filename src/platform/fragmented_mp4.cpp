#include "platform/fragmented_mp4.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace velnor {

namespace {

// A moov or moof of our recordings is a few hundred bytes; a much bigger one is not ours.
constexpr std::int64_t kMaxHeaderBox = 4 * 1024 * 1024;
// Far beyond any recording (years of audio), so that sums stay inside 64 bits.
constexpr std::int64_t kMaxTicks = std::int64_t(1) << 52;

struct Box {
    QByteArrayView type;
    std::int64_t start = 0;
    std::int64_t header = 0;
    std::int64_t size = 0;
    std::int64_t bodyStart() const { return start + header; }
    std::int64_t end() const { return start + size; }
};

// The box at `offset` of `data`, when its header fits there; its size may reach past `limit`.
std::optional<Box> boxAt(QByteArrayView data, std::int64_t offset, std::int64_t limit) {
    if (offset < 0 || offset + 8 > data.size()) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const uchar*>(data.data() + offset);
    Box box{data.sliced(offset + 4, 4), offset, 8, qFromBigEndian<quint32>(p)};
    if (box.size == 1) {
        if (offset + 16 > data.size()) {
            return std::nullopt;
        }
        const quint64 large = qFromBigEndian<quint64>(p + 8);
        box.size = large > quint64(limit) ? limit + 1 : std::int64_t(large);
        box.header = 16;
    } else if (box.size == 0) {
        box.size = limit - offset;
    }
    if (box.size < box.header) {
        return std::nullopt;
    }
    return box;
}

// The first direct child of `parent` named `type` that starts at or after `from`.
std::optional<Box> child(QByteArrayView data, const Box& parent, QByteArrayView type,
                         std::int64_t from = 0) {
    std::int64_t offset = std::max(parent.bodyStart(), from);
    while (const std::optional<Box> box = boxAt(data, offset, parent.end())) {
        if (box->end() > parent.end()) {
            return std::nullopt;
        }
        if (box->type == type) {
            return box;
        }
        offset = box->end();
    }
    return std::nullopt;
}

// Big-endian fields of one box; reading past its end makes ok() false.
class Reader {
public:
    Reader(QByteArrayView data, const Box& box)
        : data_(data), at_(box.bodyStart()), end_(box.end()) {}
    bool has(std::int64_t n) const { return n >= 0 && at_ + n <= end_; }
    std::int64_t u32() { return take<quint32>(); }
    std::int64_t u64() {
        const quint64 v = take<quint64>();
        return v > quint64(kMaxTicks) ? -1 : std::int64_t(v);
    }
    // The version of a full box, from its first four bytes.
    int version() { return int(u32() >> 24); }
    void skip(std::int64_t n) { at_ = has(n) ? at_ + n : end_ + 1; }
    bool ok() const { return at_ <= end_; }
    std::int64_t at() const { return at_; }

private:
    template <typename T>
    T take() {
        if (!has(sizeof(T))) {
            at_ = end_ + 1;
            return 0;
        }
        const T v = qFromBigEndian<T>(data_.data() + at_);
        at_ += sizeof(T);
        return v;
    }
    QByteArrayView data_;
    std::int64_t at_;
    std::int64_t end_;
};

// What the moov says about its first track, and where it keeps the length of the fragments.
struct Movie {
    std::int64_t movieTimescale = 0;
    std::int64_t trackTimescale = 0;
    std::int64_t trackId = 0;
    std::int64_t defaultDuration = 0;  // of a sample, from the trex
    std::int64_t lengthField = -1;     // file offset of the mehd's duration
    int lengthBytes = 0;
};

// The timescale of an mvhd or mdhd.
std::int64_t timescaleOf(QByteArrayView data, const Box& box) {
    Reader r(data, box);
    r.skip(r.version() == 1 ? 16 : 8);
    const std::int64_t timescale = r.u32();
    return r.ok() ? timescale : 0;
}

std::optional<Movie> parseMovie(QByteArrayView data, std::int64_t fileOffset) {
    const std::optional<Box> moov = boxAt(data, 0, data.size());
    const std::optional<Box> mvhd = moov ? child(data, *moov, "mvhd") : std::nullopt;
    const std::optional<Box> trak = moov ? child(data, *moov, "trak") : std::nullopt;
    const std::optional<Box> mvex = moov ? child(data, *moov, "mvex") : std::nullopt;
    if (!mvhd || !trak || !mvex) {
        return std::nullopt;
    }
    Movie movie;
    movie.movieTimescale = timescaleOf(data, *mvhd);
    if (const std::optional<Box> tkhd = child(data, *trak, "tkhd")) {
        Reader r(data, *tkhd);
        r.skip(r.version() == 1 ? 16 : 8);
        movie.trackId = r.u32();
    }
    if (const std::optional<Box> mdia = child(data, *trak, "mdia")) {
        if (const std::optional<Box> mdhd = child(data, *mdia, "mdhd")) {
            movie.trackTimescale = timescaleOf(data, *mdhd);
        }
    }
    if (const std::optional<Box> trex = child(data, *mvex, "trex")) {
        Reader r(data, *trex);
        r.skip(4);
        if (r.u32() == movie.trackId) {
            r.skip(4);
            movie.defaultDuration = r.u32();
        }
    }
    if (const std::optional<Box> mehd = child(data, *mvex, "mehd")) {
        Reader r(data, *mehd);
        const int bytes = r.version() == 1 ? 8 : 4;
        if (r.ok() && r.has(bytes)) {
            movie.lengthField = fileOffset + r.at();
            movie.lengthBytes = bytes;
        }
    }
    if (movie.movieTimescale <= 0 || movie.trackTimescale <= 0) {
        return std::nullopt;
    }
    return movie;
}

// A moof's runs of the movie's track: where they start in time (when it says), how long they
// last and how many bytes of sample data they need.
struct Fragment {
    std::optional<std::int64_t> start;
    std::int64_t ticks = 0;
    std::int64_t bytes = 0;
};

std::optional<Fragment> parseFragment(QByteArrayView data, const Movie& movie) {
    const std::optional<Box> moof = boxAt(data, 0, data.size());
    const std::optional<Box> traf = moof ? child(data, *moof, "traf") : std::nullopt;
    const std::optional<Box> tfhd = traf ? child(data, *traf, "tfhd") : std::nullopt;
    if (!tfhd) {
        return std::nullopt;
    }
    Reader h(data, *tfhd);
    const std::int64_t tfhdFlags = h.u32() & 0xFFFFFF;
    if (h.u32() != movie.trackId) {
        return Fragment{};
    }
    h.skip((tfhdFlags & 0x01) ? 8 : 0);
    h.skip((tfhdFlags & 0x02) ? 4 : 0);
    const std::int64_t defaultDuration = (tfhdFlags & 0x08) ? h.u32() : movie.defaultDuration;
    const std::int64_t defaultSize = (tfhdFlags & 0x10) ? h.u32() : 0;
    if (!h.ok()) {
        return std::nullopt;
    }
    Fragment fragment;
    if (const std::optional<Box> tfdt = child(data, *traf, "tfdt")) {
        Reader r(data, *tfdt);
        const std::int64_t start = r.version() == 1 ? r.u64() : r.u32();
        if (r.ok() && start >= 0) {
            fragment.start = start;
        }
    }
    std::int64_t from = 0;
    while (const std::optional<Box> trun = child(data, *traf, "trun", from)) {
        from = trun->end();
        Reader r(data, *trun);
        const std::int64_t flags = r.u32() & 0xFFFFFF;
        const std::int64_t count = r.u32();
        r.skip((flags & 0x01) ? 4 : 0);
        r.skip((flags & 0x04) ? 4 : 0);
        const int fields = ((flags & 0x100) ? 1 : 0) + ((flags & 0x200) ? 1 : 0) +
                           ((flags & 0x400) ? 1 : 0) + ((flags & 0x800) ? 1 : 0);
        if (!r.ok()) {
            return std::nullopt;
        }
        if (fields == 0) {
            // Every sample takes the defaults: no loop over a count the file may inflate.
            if ((defaultDuration > 0 && count > kMaxTicks / defaultDuration) ||
                (defaultSize > 0 && count > kMaxTicks / defaultSize)) {
                return std::nullopt;
            }
            fragment.ticks += count * defaultDuration;
            fragment.bytes += count * defaultSize;
        } else if (!r.has(count * 4 * fields)) {
            return std::nullopt;  // more samples than the box holds
        }
        for (std::int64_t i = 0; fields > 0 && i < count; ++i) {
            fragment.ticks += (flags & 0x100) ? r.u32() : defaultDuration;
            fragment.bytes += (flags & 0x200) ? r.u32() : defaultSize;
            r.skip((flags & 0x400) ? 4 : 0);
            r.skip((flags & 0x800) ? 4 : 0);
        }
        if (fragment.ticks > kMaxTicks || fragment.bytes > kMaxTicks) {
            return std::nullopt;
        }
    }
    return fragment;
}

struct Scan {
    Mp4Fragments fragments;
    Movie movie;
    // Whether reading ended at something other than the end of the file or a box cut off
    // there: what follows is not a crash's half-written tail and stays.
    bool damaged = false;
};

std::optional<Scan> scan(QFile& file) {
    const std::int64_t fileSize = file.size();
    std::optional<Movie> movie;
    std::optional<Fragment> pending;  // a moof waiting for its mdat
    std::int64_t endTicks = 0;
    std::int64_t whole = 0;
    std::int64_t offset = 0;
    bool damaged = false;
    while (offset < fileSize) {
        if (!file.seek(offset)) {
            damaged = true;
            break;
        }
        const QByteArray header = file.read(16);
        const std::optional<Box> box = boxAt(header, 0, fileSize - offset);
        if (!box) {
            // Cut off inside the header, or a size smaller than the header.
            const bool large =
                header.size() >= 8 && qFromBigEndian<quint32>(header.constData()) == 1;
            damaged = header.size() >= (large ? 16 : 8);
            break;
        }
        if (box->size > fileSize - offset) {
            break;  // cut off inside this box
        }
        const bool isMoov = box->type == "moov";
        if (isMoov || box->type == "moof") {
            const QByteArray bytes = box->size <= kMaxHeaderBox && file.seek(offset)
                                         ? file.read(box->size)
                                         : QByteArray();
            if (bytes.size() != box->size) {
                damaged = true;
                break;
            }
            if (isMoov) {
                movie = parseMovie(bytes, offset);
                if (!movie) {
                    return std::nullopt;
                }
            } else if (movie) {
                pending = parseFragment(bytes, *movie);
                if (!pending) {
                    damaged = true;
                    break;
                }
            }
        } else if (box->type == "mdat" && pending) {
            if (box->size - box->header < pending->bytes) {
                damaged = true;
                break;
            }
            endTicks = pending->start.value_or(endTicks) + pending->ticks;
            pending.reset();
            if (endTicks > kMaxTicks) {
                return std::nullopt;
            }
        }
        offset += box->size;
        if (!pending) {
            whole = offset;
        }
    }
    if (!movie) {
        return std::nullopt;
    }
    return Scan{{endTicks * 1000 / movie->trackTimescale, whole, fileSize}, *movie, damaged};
}

std::optional<Scan> openAndScan(QFile& file, QIODevice::OpenMode mode) {
    if (!file.open(mode)) {
        return std::nullopt;
    }
    return scan(file);
}

}  // namespace

std::optional<Mp4Fragments> readMp4Fragments(const QString& path) {
    QFile file(path);
    const std::optional<Scan> found = openAndScan(file, QIODevice::ReadOnly);
    return found ? std::optional(found->fragments) : std::nullopt;
}

std::optional<std::int64_t> repairMp4Fragments(const QString& path) {
    QFile file(path);
    const std::optional<Scan> found = openAndScan(file, QIODevice::ReadWrite);
    if (!found) {
        return std::nullopt;
    }
    const Mp4Fragments& fragments = found->fragments;
    if (!found->damaged && fragments.wholeBytes < fragments.fileBytes &&
        !file.resize(fragments.wholeBytes)) {
        return std::nullopt;
    }
    const Movie& movie = found->movie;
    if (movie.lengthField >= 0 && movie.lengthField + movie.lengthBytes <= fragments.wholeBytes) {
        const std::int64_t length = (fragments.durationMs * movie.movieTimescale + 999) / 1000;
        QByteArray field(movie.lengthBytes, '\0');
        if (movie.lengthBytes == 8) {
            qToBigEndian<quint64>(quint64(length), field.data());
        } else {
            qToBigEndian<quint32>(quint32(std::min<std::int64_t>(length, 0xFFFFFFFF)),
                                  field.data());
        }
        if (!file.seek(movie.lengthField) || file.write(field) != field.size() || !file.flush()) {
            return std::nullopt;
        }
    }
    return fragments.durationMs;
}

}  // namespace velnor
