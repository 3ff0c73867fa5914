// A JPEG encoder fed rows as they become ready, top to bottom, for encoding while the rest of
// the image is still being made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace codecs {

struct JpegRows;

struct JpegRowsDeleter {
    void operator()(JpegRows* rows) const;
};

// An encoder for a width × height image of B, G, R, X rows with the settings of encodeJpeg();
// null when it cannot start.
std::unique_ptr<JpegRows, JpegRowsDeleter> startJpeg(int width, int height, double quality);

// Encodes the next `count` rows, `stride` bytes apart; false when encoding failed.
bool writeJpegRows(JpegRows& rows, const uint8_t* pixels, size_t stride, int count);

// The file bytes once every row has been written; nothing when encoding failed.
std::optional<std::string> finishJpeg(JpegRows& rows);

}  // namespace codecs
