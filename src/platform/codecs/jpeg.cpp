/*
 * Turns BGRX pixels into JPEG file bytes in two ways. encodeJpeg compresses a whole image in one
 * TurboJPEG call. startJpeg, writeJpegRows and finishJpeg, called in that order, drive libjpeg
 * directly on rows that arrive from top to bottom, keeping their state in one JpegRows. Library
 * errors jump back into whichever of these functions is running and come out as null, false or
 * nothing; once writing has failed, the encoder refuses further work.
 */
#include "platform/codecs/codecs.h"
#include "platform/codecs/jpeg_rows.h"

// jpeglib.h needs the C declarations before it.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace codecs {

// The encoder takes whole percents from 1 to 100.
static int jpegPercent(double quality)
{
    // NaN counts as 0 because casting it to int would be undefined. For example, 0.854 becomes 85,
    // 1.7 is clamped to 100, and 0.0 rounds to 0, which the next line lifts to 1.
    const double percent = std::isnan(quality) ? 0.0 : std::round(std::fmin(std::fmax(quality, 0.0), 1.0) * 100.0);
    return std::max(1, static_cast<int>(percent));
}

struct JpegRows {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // Where an encoder error returns to instead of ending the process, as the library would.
    std::jmp_buf escape{};
    bool created = false;
    bool failed = false;
    unsigned char* buffer = nullptr;  // the file so far, grown by the library
    unsigned long size = 0;
};

static void escape(j_common_ptr info)
{
    // The jump skips destructors, so functions that arm the escape hold no C++ objects needing
    // cleanup while the library runs.
    std::longjmp(static_cast<JpegRows*>(info->client_data)->escape, 1);
}

static void quiet(j_common_ptr) {}

void JpegRowsDeleter::operator()(JpegRows* rows) const
{
    if (rows->created) jpeg_destroy_compress(&rows->info);
    std::free(rows->buffer);
    delete rows;
}

// The settings TurboJPEG uses for BGRX pixels at 4:2:0, so both encoders give the same bytes.
static bool begin(JpegRows& rows, int width, int height, int percent)
{
    rows.info.err = jpeg_std_error(&rows.errors);
    rows.errors.error_exit = escape;
    rows.errors.output_message = quiet;
    // Set before jpeg_create_compress, which keeps err and client_data while clearing the rest,
    // and can already fail through escape().
    rows.info.client_data = &rows;
    if (setjmp(rows.escape)) return false;
    jpeg_create_compress(&rows.info);
    rows.created = true;
    jpeg_mem_dest(&rows.info, &rows.buffer, &rows.size);
    rows.info.image_width = static_cast<JDIMENSION>(width);
    rows.info.image_height = static_cast<JDIMENSION>(height);
    rows.info.input_components = 4;
    rows.info.in_color_space = JCS_EXT_BGRX;
    // The defaults depend on in_color_space, so that comes first; the settings below then override
    // them.
    jpeg_set_defaults(&rows.info);
    jpeg_set_quality(&rows.info, percent, TRUE);
    rows.info.dct_method = percent >= 96 ? JDCT_ISLOW : JDCT_FASTEST;
    jpeg_set_colorspace(&rows.info, JCS_YCbCr);
    // Luma at 2 × 2 against chroma at 1 × 1 is 4:2:0: each 16 × 16 pixel block shares one 8 × 8
    // block per chroma channel.
    rows.info.comp_info[0].h_samp_factor = 2;
    rows.info.comp_info[0].v_samp_factor = 2;
    for (int component = 1; component < 3; ++component) {
        rows.info.comp_info[component].h_samp_factor = 1;
        rows.info.comp_info[component].v_samp_factor = 1;
    }
    jpeg_start_compress(&rows.info, TRUE);
    return true;
}

std::unique_ptr<JpegRows, JpegRowsDeleter> startJpeg(int width, int height, double quality)
{
    if (width < 1 || height < 1 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return nullptr;
    std::unique_ptr<JpegRows, JpegRowsDeleter> rows(new JpegRows);
    if (!begin(*rows, width, height, jpegPercent(quality))) return nullptr;
    return rows;
}

bool writeJpegRows(JpegRows& rows, const uint8_t* pixels, size_t stride, int count)
{
    if (rows.failed) return false;
    // Armed again in each function, since a jump target dies when the function that called setjmp
    // returns.
    if (setjmp(rows.escape)) {
        rows.failed = true;
        return false;
    }
    JSAMPROW pointers[16];
    // At most 16 row pointers go in per call: 40 rows go as 16, 16 and 8. The library may take
    // fewer, so progress follows its count.
    for (int done = 0; done < count;) {
        const int chunk = std::min(count - done, 16);
        for (int i = 0; i < chunk; ++i)
            pointers[i] = const_cast<JSAMPROW>(pixels + static_cast<size_t>(done + i) * stride);
        const auto written = jpeg_write_scanlines(&rows.info, pointers, static_cast<JDIMENSION>(chunk));
        // Only more rows than the image has are refused (the memory destination never waits).
        if (written == 0) {
            rows.failed = true;
            return false;
        }
        done += static_cast<int>(written);
    }
    return true;
}

std::optional<std::string> finishJpeg(JpegRows& rows)
{
    if (rows.failed) return std::nullopt;
    if (setjmp(rows.escape)) {
        rows.failed = true;
        return std::nullopt;
    }
    // Raises an error if rows are still missing, which ends in nothing above. Only this call makes
    // buffer and size final, so the copy comes after it.
    jpeg_finish_compress(&rows.info);
    return std::string(reinterpret_cast<const char*>(rows.buffer), rows.size);
}

std::optional<std::string> encodeJpeg(const platform::Image& image, double quality)
{
    if (image.width < 1 || image.height < 1 ||
        image.bgra.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return std::nullopt;
    const int jpegQuality = jpegPercent(quality);

    tjhandle encoder = tjInitCompress();
    if (!encoder) return std::nullopt;
    // Left null so that TurboJPEG allocates the output itself, which is why tjFree releases it,
    // also after a failure.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, image.bgra.data(), image.width, image.width * 4, image.height, TJPF_BGRX,
                                   &buffer, &size, TJSAMP_420, jpegQuality, 0);
    std::optional<std::string> bytes;
    if (!failed && buffer) bytes = std::string(reinterpret_cast<const char*>(buffer), size);
    tjFree(buffer);
    tjDestroy(encoder);
    return bytes;
}

}  // namespace codecs
