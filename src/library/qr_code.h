#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace velnor {

// The modules of one QR code: `size` x `size`, true for dark.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const {
        return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)];
    }
};

// The smallest QR code at error-correction level L that holds `text` as 8-bit bytes; nothing
// when the text does not fit or the encoder fails.
std::optional<QrMatrix> encodeQrCode(const QString& text);

// A QR code drawn as square black cells on whole pixels on white, inside a quiet zone.
// Without a code (too long a text) it stays white.
class QrCodeWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int side = 230;
    static constexpr int quietZone = 10;

    explicit QrCodeWidget(const QString& text, QWidget* parent = nullptr);
    bool hasCode() const { return matrix_.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QrMatrix> matrix_;
};

}  // namespace velnor
