#include "platform/image_decode.h"

#include "base/pool_task.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <variant>

namespace velnor {

namespace {

// The target width: at most the given one, exactly it, or exactly it unless the image would
// then pass the allocation limit, in which case the widest one within the limit.
enum class WidthRule { atMost, exactly, exactlyWithinLimit };

// The JPEG reader fills a file cut short with grey and reports nothing; such a file has no
// end-of-image marker after its last scan.
bool truncatedJpeg(const QByteArray& bytes) {
    return bytes.lastIndexOf("\xFF\xD9") < bytes.lastIndexOf("\xFF\xDA");
}

// The reader's allocation limit is a process-wide value: a decode that raises it holds this
// lock alone, while the other decodes share it.
std::shared_mutex& allocationLimitLock() {
    static std::shared_mutex lock;
    return lock;
}

// Sets the process's allocation limit for one decode and puts the old one back.
class RaisedAllocationLimit {
public:
    explicit RaisedAllocationLimit(int mb) : old_(QImageReader::allocationLimit()) {
        QImageReader::setAllocationLimit(mb);
    }
    ~RaisedAllocationLimit() { QImageReader::setAllocationLimit(old_); }
    RaisedAllocationLimit(const RaisedAllocationLimit&) = delete;
    RaisedAllocationLimit& operator=(const RaisedAllocationLimit&) = delete;

private:
    int old_;
};

DecodedImage decodeNow(const QByteArray& bytes, int width, WidthRule rule, bool raiseLimit) {
    if (width < 1) {
        throw ImageDecodeError("target width below one pixel");
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Rotation tags would swap the sides after the scaled size is chosen.
    reader.setAutoTransform(false);
    const QSize source = reader.size();
    if (!source.isValid() || source.isEmpty()) {
        throw ImageDecodeError("picture without a readable size");
    }
    std::optional<RaisedAllocationLimit> raised;
    if (raiseLimit) {
        // Enough for the whole source picture: a decoder without scaling of its own decodes it
        // at full size before it is scaled.
        const double sourceMb = std::ceil(double(source.width()) * source.height() * 4 / 1048576);
        raised.emplace(int(std::clamp(sourceMb, double(QImageReader::allocationLimit()),
                                      double(kRaisedDecodeLimitMb))));
    }
    // The limit is in megabytes of 32-bit pixels, as the reader counts it; 0 would mean none,
    // which nothing here ever sets.
    const double limitBytes = double(std::max(reader.allocationLimit(), 1)) * 1024 * 1024;
    const auto heightAt = [&](double w) {
        return std::max(1.0, std::round(double(source.height()) * w / double(source.width())));
    };
    int targetWidth = rule == WidthRule::atMost ? std::min(source.width(), width) : width;
    if (rule == WidthRule::exactlyWithinLimit) {
        // w × (H × w / W) × 4 ≤ limit, then down while the rounded height still passes it.
        const double fit =
            std::floor(std::sqrt(limitBytes / 4 * double(source.width()) / source.height()));
        targetWidth = int(std::clamp(fit, 1.0, double(width)));
        while (targetWidth > 1 && double(targetWidth) * heightAt(targetWidth) * 4 > limitBytes) {
            --targetWidth;
        }
    }
    const double targetHeight = heightAt(targetWidth);
    if (targetHeight > double(std::numeric_limits<int>::max()) ||
        double(targetWidth) * targetHeight * 4 > limitBytes) {
        throw ImageDecodeError("picture too large to decode at that width");
    }
    if (reader.format() == "jpeg" && truncatedJpeg(bytes)) {
        throw ImageDecodeError("picture cut short");
    }
    reader.setScaledSize(QSize(targetWidth, int(targetHeight)));
    QImage image = reader.read();
    if (image.isNull()) {
        throw ImageDecodeError("picture cannot be decoded");
    }
    return DecodedImage{std::move(image), source.width()};
}

// `work` on the global pool, alone among the decodes when it raises the allocation limit. The
// worker hands back the result or the failure's text; the error is raised again here, on the
// awaiting thread.
template <typename Result>
QCoro::Task<Result> decodeJobOnPool(std::function<Result()> work, bool raiseLimit) {
    using Outcome = std::variant<Result, std::string>;
    std::function<Outcome()> job = [work = std::move(work), raiseLimit]() -> Outcome {
        Outcome outcome;
        try {
            if (raiseLimit) {
                std::unique_lock alone(allocationLimitLock());
                outcome = work();
            } else {
                std::shared_lock shared(allocationLimitLock());
                outcome = work();
            }
        } catch (const std::exception& e) {
            outcome = std::string(e.what());
        }
        return outcome;
    };
    // Through the pool task rather than QtConcurrent::run, whose task object the worker reads
    // before any hand-off of ours could be taken over.
    Outcome outcome = co_await runOnPool(QThreadPool::globalInstance(), std::move(job));
    if (auto* failure = std::get_if<std::string>(&outcome)) {
        throw ImageDecodeError(*failure);
    }
    co_return std::get<Result>(std::move(outcome));
}

QCoro::Task<DecodedImage> decodeOnPool(QByteArray bytes, int width, WidthRule rule,
                                       bool raiseLimit = false) {
    auto input = std::make_shared<const QByteArray>(std::move(bytes));
    std::function<DecodedImage()> work = [input, width, rule, raiseLimit] {
        return decodeNow(*input, width, rule, raiseLimit);
    };
    co_return co_await decodeJobOnPool(std::move(work), raiseLimit);
}

// The turn or mirroring the file asks for, and whether it is a JPEG.
std::pair<QImageIOHandler::Transformations, bool> storedOrientation(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return {reader.transformation(), reader.format() == "jpeg"};
}

std::optional<UprightPicture> uprightNow(const QByteArray& bytes) {
    const auto [turn, jpeg] = storedOrientation(bytes);
    if (turn == QImageIOHandler::TransformationNone) {
        return std::nullopt;
    }
    // Decoded as stored, whole, with the checks of every decode here, then turned.
    QImage image = decodeNow(bytes, std::numeric_limits<int>::max(), WidthRule::atMost, true).image;
    // The reader's order: mirror and flip first, then a quarter turn clockwise.
    image = std::move(image).mirrored(turn.testFlag(QImageIOHandler::TransformationMirror),
                                      turn.testFlag(QImageIOHandler::TransformationFlip));
    if (turn.testFlag(QImageIOHandler::TransformationRotate90)) {
        image = image.transformed(QTransform().rotate(90));
    }
    if (image.isNull()) {
        throw ImageDecodeError("picture cannot be turned upright");
    }
    UprightPicture upright{{}, image.size(), jpeg};
    QBuffer buffer(&upright.bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? QByteArrayLiteral("jpeg") : QByteArrayLiteral("png"));
    if (jpeg) {
        writer.setQuality(95);
    }
    if (!writer.write(image)) {
        throw ImageDecodeError("upright picture cannot be encoded: " +
                               writer.errorString().toStdString());
    }
    return upright;
}

}  // namespace

QCoro::Task<DecodedImage> decodeImageMaxWidth(QByteArray bytes, int maxWidth) {
    co_return co_await decodeOnPool(std::move(bytes), maxWidth, WidthRule::atMost);
}

QCoro::Task<DecodedImage> decodeImageMaxWidthRaisedLimit(QByteArray bytes, int maxWidth) {
    co_return co_await decodeOnPool(std::move(bytes), maxWidth, WidthRule::atMost, true);
}

QCoro::Task<QImage> decodeImageWidth(QByteArray bytes, int width) {
    DecodedImage decoded = co_await decodeOnPool(std::move(bytes), width, WidthRule::exactly);
    co_return std::move(decoded.image);
}

QCoro::Task<QImage> decodeImageWidthWithinLimit(QByteArray bytes, int width) {
    DecodedImage decoded =
        co_await decodeOnPool(std::move(bytes), width, WidthRule::exactlyWithinLimit);
    co_return std::move(decoded.image);
}

QCoro::Task<std::optional<UprightPicture>> uprightPicture(QByteArray bytes) {
    auto input = std::make_shared<const QByteArray>(std::move(bytes));
    std::function<std::optional<UprightPicture>()> work = [input] { return uprightNow(*input); };
    co_return co_await decodeJobOnPool(std::move(work), true);
}

}  // namespace velnor
